tw_add_test(test_shell test_shell.cpp LIBS ui)
tw_add_test(test_dialogs test_dialogs.cpp LIBS ui)
