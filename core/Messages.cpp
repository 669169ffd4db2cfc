/*
 * Builds the texts that need values filled in: Japanese ones for boxes and status lines, English
 * ones for the batch command. The functions only return strings and keep no state; showing them is
 * left to the caller. Box texts join their lines with CRLF, while the batch texts end theirs with
 * a plain line feed. withDetail, withFirstFew and andMore are the shared pieces from which several
 * of the longer messages are put together.
 */
#include "core/Messages.h"

#include "core/PageOutcome.h"
#include "platform/NativeNames.h"


namespace Texts {

// withoutDetail rebuilds this bracketed ending to cut it off again, so both must keep using the
// same form. Both values go into one arg call, which fills the places in a single pass: a "%2"
// inside the description stays as it is.
QString withDetail(const QString &description, const QString &detail)
{
    return QStringLiteral("%1（%2）").arg(description, detail);
}

QString refusedCharacter(const QString &name, char32_t character)
{
    // Control characters have no visible form, so they are shown by code, padded to four hex
    // digits: 0x1F becomes U+001F. Others, including those beyond the 16-bit range, are shown as
    // themselves.
    const QString shown = character < 0x20 ? QStringLiteral("U+%1").arg(uint(character), 4, 16, QLatin1Char('0')).toUpper()
                                           : QString::fromUcs4(&character, 1);
    return QStringLiteral("%1：「%2」は使えません").arg(name, shown);
}

QString reservedOnWindows(const QString &name)
{
    return name + QStringLiteral("：Windowsの予約名（CON、PRN、AUX、NUL、COM1～9、LPT1～9）は使えません");
}

QString endsWithDot(const QString &name)
{
    return name + QStringLiteral("：名前の末尾にピリオドは使えません");
}

QString endsWithBlank(const QString &name)
{
    return name + QStringLiteral("：名前の末尾に空白は使えません");
}

// The unit follows inBytes: a limit of 255 reads 255バイト when it counts bytes and 255文字 when it
// counts characters.
QString nameTooLong(const QString &name, int longest, bool inBytes)
{
    return QStringLiteral("%1：名前が長すぎます（%2%3まで）")
        .arg(name)
        .arg(longest)
        .arg(inBytes ? QStringLiteral("バイト") : QStringLiteral("文字"));
}

QString withFirstFew(const QString &head, const QStringList &findings)
{
    // A box with thousands of lines would not fit the screen.
    constexpr int Shown = 10;
    QString text = head;
    // mid stops at the end of a shorter list, so fewer than ten findings need no special case.
    for (const QString &finding : findings.mid(0, Shown))
        text += CRLF + CRLF + finding;
    // With 12 findings, ten are listed and the last line says ほか2件; with exactly ten there is no
    // such line.
    if (findings.size() > Shown)
        text += CRLF + CRLF + andMore(int(findings.size() - Shown));
    return text;
}

QString destinationBusy(const QString &folder)
{
    return QStringLiteral("ほかの処理がこの保存先に書き込んでいるため、作成できません。終わってから、もう一度作成して下さい。")
        + CRLF + folder;
}

QString fileTooLarge(const QString &path, qint64 bytes)
{
    // The number is made a string first so that one arg call can place both values. With chained
    // calls, a "%2" in the path would be taken for the place of the size.
    return QStringLiteral("画像ファイルが大きすぎて読み込めません（%1, %2 バイト）。").arg(NativeNames::shownPath(path), QString::number(bytes));
}

QString pictureTooLarge(const QString &path, QSize size)
{
    return QStringLiteral("画像が大きすぎて読み込めません（%1, %2 × %3 ピクセル）。")
        .arg(NativeNames::shownPath(path), QString::number(size.width()), QString::number(size.height()));
}

QString pictureTooLargeToDraw(QSize size)
{
    return QStringLiteral("画像（%1 × %2 ピクセル）が大きすぎて処理できません。").arg(size.width()).arg(size.height());
}

QString sideOverLimit(int limit)
{
    return QStringLiteral("画像の大きさが上限（%1 ピクセル）を超えています。").arg(limit);
}

QString sizeOverLimit(QSize size, int limit)
{
    return QStringLiteral("画像の大きさ（%1 × %2 ピクセル）が上限（%3 ピクセル）を超えています。")
        .arg(size.width())
        .arg(size.height())
        .arg(limit);
}

QString folderNotOpened(const QString &path)
{
    return QStringLiteral("フォルダを開けません：%1").arg(NativeNames::shownPath(path));
}

QString previewNotShown(const QString &why)
{
    return QStringLiteral("プレビューを表示できません：%1").arg(why);
}

QString singleRefusalMessage()
{
    return SingleRefused + CRLF + AcceptedFormats;
}

QString undecodableNamesMessage(const QStringList &shownPaths)
{
    return withFirstFew(QStringLiteral("以下のファイルは名前の文字コードを読み取れないため、追加できません。") + CRLF
                            + QStringLiteral("ファイル名を変えてから追加して下さい。"),
                        shownPaths);
}

// Unlike withFirstFew, this lists every name, however many there are.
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

QString runCompleteMessage(const PageOutcome &page)
{
    QString text = RunComplete;
    // The counts are reported only when above zero, so a run with no old page to speak of shows
    // just the completion line.
    if (page.carriedOver && page.carried > 0)
        text += CRLF + QStringLiteral("以前のページの書き込みを引き継ぎました：%1か所").arg(page.carried);
    if (page.setAside > 0)
        text += CRLF + QStringLiteral("一覧から外した写真の書き込みは取っておきました：%1か所").arg(page.setAside);
    // arg binds more tightly than +, so it fills only this literal; the folder is appended
    // afterwards and a percent sign in its path is left alone.
    if (page.backupsMoved > 0)
        text += CRLF + QStringLiteral("保存先にあった以前のページの控え（%1個）は、公開されないよう次の場所に移しました：").arg(page.backupsMoved)
            + CRLF + NativeNames::shownPath(page.historyFolder);
    // The warning box tells where a page that could not be read back was kept.
    if (!page.backup.isEmpty() && page.notCarried.isEmpty())
        text += CRLF + QStringLiteral("以前のページは次の場所に残しました：") + CRLF + NativeNames::shownPath(page.backup);
    return text;
}

// Expects notCarried to hold the reason. runCompleteMessage leaves out the backup's path in that
// case, so the place is named here and not twice.
QString pageNotCarriedMessage(const PageOutcome &page)
{
    QString text = QStringLiteral("以前のページの写真の欄を読み取れないため、書き込みを引き継げませんでした：") + CRLF
        + page.notCarried + CRLF + QStringLiteral("sample.htmlは新しい一覧で作り直しました。");
    if (!page.backup.isEmpty())
        text += CRLF + QStringLiteral("以前のページは次の場所に残しました：") + CRLF + NativeNames::shownPath(page.backup);
    return text;
}

QString pageUnknownEncoding()
{
    return QStringLiteral("文字コードがUTF-8でもShift_JISでもありません。");
}

QString pageTooLarge(qint64 bytes, qint64 limit)
{
    // The limit comes first in the sentence, so the values are filled in the reverse of the
    // parameter order.
    return QStringLiteral("ページが上限の%1バイトを超えています（%2バイト）。").arg(limit).arg(bytes);
}

QString pageNoEntries()
{
    return QStringLiteral("写真の欄（<p class=graph>と<!--画像-->）が見つかりません。");
}

QString pageEntryNotClosed(int line)
{
    return QStringLiteral("%1行目からの写真の欄が</p>で閉じていません。").arg(line);
}

QString pageEntryWithoutLink(int line)
{
    return QStringLiteral("%1行目からの写真の欄に写真へのリンクがありません。").arg(line);
}

QString pageMarkerOutOfPlace(int line)
{
    return QStringLiteral("%1行目の印の位置が違います。").arg(line);
}

QString pageNotReadable(const QString &path)
{
    // Because the path is added by withDetail, withoutDetail can remove it again when given the
    // same shown path.
    return withDetail(QStringLiteral("以前のページを読み込めません（読み込みが許可されていません）。"), NativeNames::shownPath(path));
}

QString keptBlocksTooLarge(const QString &path, qint64 bytes)
{
    return QStringLiteral("取っておいた写真の欄のファイルが大きすぎて読み込めません（%1, %2 バイト）。").arg(NativeNames::shownPath(path)).arg(bytes);
}

// The parts are joined with +, so percent signs in the description or the source are never read as
// places to fill.
QString failureMessage(const QString &description, int number, const QString &source)
{
    return description + CRLF + QStringLiteral("エラー番号は、") + QString::number(number) + QStringLiteral("です。") + CRLF
        + QStringLiteral("オブジェクトは、") + source + QStringLiteral("です。");
}

// With a file a.jpg, a message "failed" and the number 7 the line reads "thumbwright-batch: a.jpg:
// failed (7)". The line feed is included, so the caller adds none.
QString batchLine(const QString &file, const QString &message, int number)
{
    QString line = QStringLiteral("thumbwright-batch: ");
    if (!file.isEmpty())
        line += file + QStringLiteral(": ");
    line += message;
    if (number != 0)
        line += QStringLiteral(" (%1)").arg(number);
    return line + QLatin1Char('\n');
}

QString withoutDetail(const QString &description, const QString &detail)
{
    // An empty description yields just the bracketed ending: for the detail "x" that is （x）, three
    // characters.
    const QString appended = withDetail(QString(), detail);
    // A description that is nothing but the ending is returned whole, so that cutting never leaves
    // an empty message.
    if (detail.isEmpty() || !description.endsWith(appended) || description.size() == appended.size())
        return description;
    // For "Bad（x）" and the detail "x", six characters less three leave "Bad".
    return description.left(description.size() - appended.size());
}

QString locationQuestion(int count)
{
    return QStringLiteral("%1件の画像に、撮影した場所の位置情報（GPS）が含まれています。").arg(count) + CRLF
        + QStringLiteral("Web用にコピーする画像から位置情報を削除しますか？") + CRLF
        + QStringLiteral("（削除しても、ほかの情報と画質は変わりません。元の画像は変更されません。）");
}

// Carries its own prefix and line feed, so passing it through batchLine would double both.
QString batchLocationWarning(int count)
{
    return QStringLiteral("thumbwright-batch: warning: %1 photo(s) hold the GPS position where they were taken; their "
                          "copies in image/ keep it (--strip-location removes it, --keep-location silences this)\n")
        .arg(count);
}

// The usage line is appended after arg has run, so its text is not searched for places to fill.
QString batchUsageError(const QString &what)
{
    return QStringLiteral("thumbwright-batch: %1\n").arg(what) + BatchUsage
           + QStringLiteral("Try 'thumbwright-batch --help' for more information.\n");
}

// Unlike the other batch texts, this has neither the program's prefix nor a line feed: 3 of 10
// entries gives the status followed by "3/10".
QString batchProgress(const QString &status, int value, int maximum)
{
    return QStringLiteral("%1  %2/%3").arg(status).arg(value).arg(maximum);
}

} // namespace Texts
