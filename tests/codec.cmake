tw_add_test(test_codec test_codec.cpp LIBS PkgConfig::LIBJPEG)
