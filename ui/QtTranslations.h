#pragma once

class QCoreApplication;

// Qt's own texts (a line edit's context menu, the buttons Qt labels itself) in Japanese when
// the locale is Japanese, from the translations Qt ships; the program's own texts are
// Japanese whatever the locale. Without those translations Qt's texts stay in English.
void loadQtTranslations(QCoreApplication &app);
