#include "Messages.h"

namespace Texts {

QString singleRefusalMessage()
{
    return SingleRefused + CRLF + AcceptedFormats;
}

QString severalRefusalMessage(const QStringList &refusedNames)
{
    // The format line is followed by one empty line, then one name per line.
    QString text = SeveralRefused + CRLF + AcceptedFormats + CRLF;
    for (const QString &name : refusedNames)
        text += CRLF + name;
    return text;
}

QString andMore(int count)
{
    return QStringLiteral("ほか%1件").arg(count);
}

QString runCompleteMessage(const QString &pageBackup)
{
    if (pageBackup.isEmpty())
        return RunComplete;
    return RunComplete + CRLF + QStringLiteral("以前のsample.htmlは %1 に残しました。").arg(pageBackup);
}

QString failureMessage(const QString &description, int number, const QString &source)
{
    return description + CRLF + QStringLiteral("エラー番号は、") + QString::number(number) + QStringLiteral("です。") + CRLF
        + QStringLiteral("オブジェクトは、") + source + QStringLiteral("です。");
}

} // namespace Texts
