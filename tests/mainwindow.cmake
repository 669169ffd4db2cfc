tw_add_test(test_mainwindow test_mainwindow.cpp LIBS ui)
