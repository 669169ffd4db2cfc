tw_add_test(test_bmp test_bmp.cpp)
