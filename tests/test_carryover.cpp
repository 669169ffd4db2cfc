#include "core/Failure.h"
#include "core/GalleryPage.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/PageCarryOver.h"
#include "core/PageHistory.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

using namespace TestFiles;

namespace {

const ThumbnailWidth OldWidth{.pixels = 200};
const ThumbnailWidth NewWidth{.pixels = 120};
const QDateTime When(QDate(2026, 12, 25), QTime(12, 0, 0));
const QString BackupToken = QStringLiteral("@BACKUP@");

QList<GalleryItem> itemsNamed(const QStringList &names)
{
    QList<GalleryItem> items;
    for (const QString &name : names)
        items.append({name, QSize(640, 480)});
    return items;
}

// The page as the program writes it for a list, with nothing filled in.
QByteArray plainPage(const QStringList &names, const ThumbnailWidth &width)
{
    return utf8TextFile(galleryPageLines(itemsNamed(names), width));
}

// Holds the indentation and the line end too, so a text put in its place has to bring both, and an
// empty text takes the whole line away.
const QByteArray EntryPlaceholder = "        ここにメッセージを記入\r\n";

qsizetype linkOf(const QByteArray &page, const QByteArray &name, int nth = 0)
{
    qsizetype link = -1;
    for (int i = 0; i <= nth; ++i)
        link = page.indexOf("<a href=image/" + name + " ", link + 1);
    return link;
}

// The n-th entry of that name gets text in place of its placeholder.
QByteArray withEntryText(QByteArray page, const QByteArray &name, const QByteArray &text, int nth = 0)
{
    return page.replace(page.indexOf(EntryPlaceholder, linkOf(page, name, nth)), EntryPlaceholder.size(), text);
}

// Replaces the first `from` after the entry of that name.
QByteArray inEntry(QByteArray page, const QByteArray &name, const QByteArray &from, const QByteArray &to)
{
    const qsizetype start = page.lastIndexOf("      <p class=graph>", linkOf(page, name));
    return page.replace(page.indexOf(from, start), from.size(), to);
}

// Every place of the head and the tail filled in, the menu with two links of the user's.
QByteArray withEveryPlace(QByteArray page)
{
    page.replace("  <title>Pseudo Frame Test</title>\r\n", "  <title>夏の旅 | Taro</title>\r\n");
    page.replace("    ホームページ名\r\n", "    Taro's Photos\r\n");
    page.replace("      ここにタイトルを記入\r\n", "      夏の旅\r\n");
    page.replace("      ここに見出しを記入\r\n", "      八月、海辺で\r\n");
    page.replace("      Copyright (C) 2000-2004 XXXXXXXXXXXXXXX. All Rights Reserved. \r\n",
                 "      Copyright (C) 2026 Taro Yamada\r\n");
    page.replace("    <a href=#>メニュー</a>\r\n",
                 "    <a href=../index.html>トップ</a>\r\n    <a href=../blog/>日記</a>\r\n");
    return page;
}

QByteArray withThreeTexts(const QByteArray &page)
{
    return withEntryText(withEntryText(withEntryText(page, "a.jpg", "        朝の浜\r\n"), "b.jpg", "        昼の波\r\n"),
                         "c.jpg", "        夕焼け\r\n");
}

const QStringList OldList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
const QStringList NewList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.bmp")};

const QByteArray Declarations = "<html lang=ja>\r\n<head>\r\n  <meta charset=utf-8>\r\n"
                                "  <meta name=viewport content=\"width=device-width, initial-scale=1\">\r\n";

// The page as the versions before wrote it: no language, no declarations, no lazy loading.
QByteArray asEarlierVersion(QByteArray page)
{
    return page.replace(Declarations, "<html>\r\n<head>\r\n").replace(" loading=lazy decoding=async", "");
}

QByteArray inShiftJis(const QByteArray &utf8)
{
#ifdef Q_OS_WIN
    const std::wstring wide = QString::fromUtf8(utf8).toStdWString();
    constexpr UINT ShiftJis = 932;
    BOOL lost = FALSE;
    const int size = ::WideCharToMultiByte(ShiftJis, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, &lost);
    QByteArray out(size, '\0');
    ::WideCharToMultiByte(ShiftJis, 0, wide.data(), int(wide.size()), out.data(), size, nullptr, &lost);
    return lost ? QByteArray() : out;
#else
    iconv_t converter = iconv_open("CP932", "UTF-8");
    QByteArray out(utf8.size() * 2, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    if (done == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
#endif
}

// Line ends LF from the page's start up to the first occurrence of before.
QByteArray lfUpTo(QByteArray page, const QByteArray &before)
{
    const qsizetype end = page.indexOf(before);
    return page.left(end).replace("\r\n", "\n") + page.mid(end);
}

QStringList backupLines()
{
    return {QStringLiteral("以前のページは次の場所に残しました："), BackupToken};
}

QStringList carried(int count)
{
    return {QStringLiteral("以前のページの書き込みを引き継ぎました：%1か所").arg(count)};
}

QStringList setAside(int count)
{
    return {QStringLiteral("一覧から外した写真の書き込みは取っておきました：%1か所").arg(count)};
}

} // namespace

class TestCarryOver : public QObject {
    Q_OBJECT
private slots:
    // A re-run over a page the user edited: what the new page holds (null: the page as it is
    // written with nothing filled in), what the completion message says after its first line,
    // and why the old page could not be read back (then the warning says so, and names the
    // backup). The old page is kept whenever a message names its backup.
    void rerunOverAnOldPage_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<qint64>("paddedTo");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("message");
        QTest::addColumn<QString>("notCarried");

        const QByteArray filled = withThreeTexts(withEveryPlace(plainPage(OldList, OldWidth)));
        const QByteArray filledNew = withThreeTexts(withEveryPlace(plainPage(NewList, NewWidth)));
        const QStringList kept = carried(9) + backupLines();
        const auto row = [&](const char *name, const QByteArray &old, const QByteArray &expected,
                             const QStringList &message = {}, const QStringList &list = NewList) {
            QTest::newRow(name) << old << 0LL << list << expected << message << QString();
        };
        // Both the old page and the expected one changed alike.
        const auto edit = [&](const char *name, const QByteArray &from, const QByteArray &to) {
            row(name, QByteArray(filled).replace(from, to), QByteArray(filledNew).replace(from, to), kept);
        };

        row("no page before", QByteArray(), QByteArray());
        row("unedited, written for another list and width", plainPage(OldList, OldWidth), QByteArray());
        row("unedited, written by the versions before", asEarlierVersion(plainPage(OldList, OldWidth)), QByteArray());
        row("every marked place edited, photos added, another width", filled, filledNew, kept);
        row("edited, then the same list again: the page stays as it is", filledNew, filledNew, carried(9));
        // The user's head stays as the versions before wrote it; only the charset is declared.
        row("edited, written by the versions before", asEarlierVersion(filled),
            QByteArray(asEarlierVersion(filledNew))
                .replace("<head>\r\n", "<head>\r\n  <meta charset=utf-8>\r\n")
                .replace(" alt=画像>", " alt=画像 loading=lazy decoding=async>"),
            kept);

        // The edits that used to cost the user every text.
        edit("a style sheet of the user's in the head", "</head>", "  <link rel=stylesheet href=my.css>\r\n</head>");
        edit("a comment of the user's in the head", "</head>", "  <!-- 2024/11/30 更新 -->\r\n</head>");
        edit("a note after the heading", "      </h2>\r\n", "      </h2>\r\n      <p>※写真をクリックすると大きく表示します。</p>\r\n");
        edit("title= on one link", "<a href=image/b.jpg target=_blank>", "<a href=image/b.jpg target=_blank title=拡大>");
        edit("the text typed on the markers' own line",
             "        <!--テキストここから-->\r\n        朝の浜\r\n        <!--テキストここまで-->\r\n",
             "        <!--テキストここから-->説明<!--テキストここまで-->\r\n");
        edit("a note between two entries", "      </p>\r\n      <p class=graph>\r\n        <!--画像-->\r\n        <a href=image/b.jpg",
             "      </p>\r\n      <p>ここから二日目</p>\r\n      <p class=graph>\r\n        <!--画像-->\r\n        <a href=image/b.jpg");
        // The style sheet draws p.graph as a card: a note of the user's may take the class.
        edit("a note of the entries' class after the heading", "      </h2>\r\n",
             "      </h2>\r\n      <p class=graph>※写真をクリックすると大きく表示します。</p>\r\n");
        edit("a note of the entries' class with a link, between two entries",
             "      </p>\r\n      <p class=graph>\r\n        <!--画像-->\r\n        <a href=image/b.jpg",
             "      </p>\r\n      <p class=graph><a href=../day2.html>二日目へ</a></p>\r\n      <p class=graph>\r\n"
             "        <!--画像-->\r\n        <a href=image/b.jpg");
        edit("extra attributes and lines in an entry", "<img src=image/Thumbnail/sc.jpeg",
             "<img class=wide src=image/Thumbnail/sc.jpeg");
        row("an image tag closed in XHTML style",
            inEntry(filled, "b.jpg", " alt=画像 loading=lazy decoding=async></a>", " alt=\"画像\" /></a>"),
            inEntry(filledNew, "b.jpg", " alt=画像 loading=lazy decoding=async></a>",
                    " alt=\"画像\" loading=lazy decoding=async /></a>"),
            kept);
        row("an image tag closed in XHTML style without a blank",
            inEntry(filled, "b.jpg", " alt=画像 loading=lazy decoding=async></a>", " alt=\"画像\"/></a>"),
            inEntry(filledNew, "b.jpg", " alt=画像 loading=lazy decoding=async></a>",
                    " alt=\"画像\" loading=lazy decoding=async /></a>"),
            kept);
        // A marker deleted by mistake: the place it marked is no longer counted, the rest holds.
        row("a marker of the head deleted", QByteArray(filled).replace("      <!--小見出しここまで-->\r\n", ""),
            QByteArray(filledNew).replace("      <!--小見出しここまで-->\r\n", ""), carried(8) + backupLines());
        row("an entry's closing text marker deleted", inEntry(filled, "a.jpg", "        <!--テキストここまで-->\r\n", ""),
            inEntry(filledNew, "a.jpg", "        <!--テキストここまで-->\r\n", ""), kept);
        row("an entry's paragraph tag deleted", inEntry(filled, "c.jpg", "      <p class=graph>\r\n", ""),
            inEntry(filledNew, "c.jpg", "      <p class=graph>\r\n", ""), kept);
        row("an entry's image marker deleted", inEntry(filled, "b.jpg", "        <!--画像-->\r\n", ""),
            inEntry(filledNew, "b.jpg", "        <!--画像-->\r\n", ""), kept);

        // Encodings and an editor's habits.
        row("saved in Shift_JIS", inShiftJis(filled), filledNew, kept);
        row("saved in Shift_JIS, declared so in the head",
            inShiftJis(QByteArray(filled).replace("<meta charset=utf-8>", "<meta charset=shift_jis>")), filledNew, kept);
        row("declared by http-equiv",
            QByteArray(filled).replace("<meta charset=utf-8>",
                                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"),
            filledNew, kept);
        row("no declaration left", QByteArray(filled).replace("  <meta charset=utf-8>\r\n", ""), filledNew, kept);
        // Only a real head tag says where the declaration goes, not one in a comment before it.
        row("no declaration left, a head tag in a comment",
            "<!-- 下書き <head> -->\r\n" + QByteArray(filled).replace("  <meta charset=utf-8>\r\n", ""),
            "<!-- 下書き <head> -->\r\n" + filledNew, kept);
        row("a byte-order mark", "\xEF\xBB\xBF" + filled, "\xEF\xBB\xBF" + filledNew, kept);
        QByteArray resaved = filled;
        resaved.replace("    </h1>\r\n", "</h1>\r\n").replace("</body>", "\r\n</body>").replace("\r\n", "\n");
        row("LF line ends, a line re-indented, a blank line", resaved,
            QByteArray(filledNew).replace("    </h1>\r\n", "</h1>\r\n").replace("</body>", "\r\n</body>").replace("\r\n", "\n"),
            kept);
        // New entries take the page's first line end.
        const QByteArray dEntry = filledNew.mid(filledNew.lastIndexOf("      <p class=graph>", linkOf(filledNew, "d.bmp")));
        QByteArray mixedNew = lfUpTo(filledNew, "      <p class=graph>");
        mixedNew.replace(dEntry.left(dEntry.indexOf("      </p>\r\n") + 12),
                         dEntry.left(dEntry.indexOf("      </p>\r\n") + 12).replace("\r\n", "\n"));
        row("CR LF and LF mixed", lfUpTo(filled, "      <p class=graph>"), mixedNew, kept);
        QByteArray tabs = filled;
        QByteArray tabsNew = filledNew;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
            for (const auto &[from, to] : {std::pair{"      <p class=graph>", "\t\t<p class=graph>"},
                                           std::pair{"        <a href=", "\t\t\t<a href="}}) {
                tabs = inEntry(tabs, name, from, to);
                tabsNew = inEntry(tabsNew, name, from, to);
            }
        }
        row("entries indented with tabs", tabs, tabsNew, kept);

        // The list decides which entries stand, and in which order.
        const QStringList withoutB{QStringLiteral("a.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.bmp")};
        row("an entry's photo removed from the list", filled,
            withEntryText(withEntryText(withEveryPlace(plainPage(withoutB, NewWidth)), "a.jpg", "        朝の浜\r\n"), "c.jpg",
                          "        夕焼け\r\n"),
            carried(8) + setAside(1) + backupLines(), withoutB);
        const QStringList reordered{QStringLiteral("c.jpg"), QStringLiteral("d.bmp"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        row("entries reordered in the list", filled, withThreeTexts(withEveryPlace(plainPage(reordered, NewWidth))), kept,
            reordered);
        // c's block cut and put first by hand: the list's order wins.
        QByteArray moved = filled;
        const qsizetype cStart = moved.lastIndexOf("      <p class=graph>");
        const qsizetype cEnd = moved.indexOf("      </p>\r\n", cStart) + 12;
        const QByteArray cBlock = moved.mid(cStart, cEnd - cStart);
        moved.remove(cStart, cEnd - cStart);
        moved.insert(moved.indexOf("      <p class=graph>"), cBlock);
        row("an entry moved by hand", moved, filledNew, kept);

        // Written before such names were refused: two photos a.jpg from different folders.
        const QStringList twice{QStringLiteral("a.jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        const QByteArray twoOfOne = withEntryText(
            withEntryText(withEntryText(plainPage(twice, OldWidth), "a.jpg", "        一\r\n"), "a.jpg", "        二\r\n", 1),
            "b.jpg", "        三\r\n");
        const QStringList once{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        row("one name twice in the old page, once in the list", twoOfOne,
            withEntryText(withEntryText(plainPage(once, NewWidth), "a.jpg", "        一\r\n"), "b.jpg", "        三\r\n"),
            carried(2) + setAside(1) + backupLines(), once);
        row("one name twice in the old page and in the list", twoOfOne,
            withEntryText(withEntryText(withEntryText(plainPage(twice, NewWidth), "a.jpg", "        一\r\n"), "a.jpg",
                                        "        二\r\n", 1),
                          "b.jpg", "        三\r\n"),
            carried(3) + backupLines(), twice);
        // Copies of one entry count once, and only one is kept.
        QByteArray copies = filled;
        const qsizetype aStart = copies.indexOf("      <p class=graph>");
        const QByteArray aBlock = copies.mid(aStart, copies.indexOf("      </p>\r\n", aStart) + 12 - aStart);
        for (int i = 0; i < 100; ++i)
            copies.insert(aStart, aBlock);
        row("one entry pasted a hundred times", copies, filledNew, kept);

        // What cannot be read back: the page as if there were none, the old one kept.
        const auto unreadable = [&](const char *name, const QByteArray &old, const QString &why, qint64 padded = 0) {
            QTest::newRow(name) << old << padded << NewList << QByteArray() << QStringList() << why;
        };
        unreadable("every entry deleted",
                   filled.left(filled.indexOf("      <p class=graph>")) + filled.mid(filled.indexOf("    </div>\r\n    <div class=cl>")),
                   QStringLiteral("写真の欄（<p class=graph>と<!--画像-->）が見つかりません。"));
        unreadable("an entry cut in the middle", inEntry(filled, "b.jpg", "      </p>\r\n", ""),
                   QStringLiteral("35行目からの写真の欄が</p>で閉じていません。"));
        unreadable("an entry's link deleted", inEntry(filled, "c.jpg", "<a href=image/c.jpg", "<a href=elsewhere.html"),
                   QStringLiteral("42行目からの写真の欄に写真へのリンクがありません。"));
        unreadable("a text marker outside any entry",
                   QByteArray(filled).replace("</body>", "<!--テキストここまで-->\r\n</body>"),
                   QStringLiteral("65行目の印の位置が違います。"));
        unreadable("neither UTF-8 nor Shift_JIS", QByteArray(filled).replace("夏の旅\r\n", "\xFF\xFF\r\n"),
                   QStringLiteral("文字コードがUTF-8でもShift_JISでもありません。"));
        unreadable("a huge page", filled, QStringLiteral("ページが上限の67108864バイトを超えています（67108865バイト）。"),
                   Limits::MaxOldPageBytes + 1);
    }
    void rerunOverAnOldPage()
    {
        QFETCH(QByteArray, old);
        QFETCH(qint64, paddedTo);
        QFETCH(QStringList, list);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, message);
        QFETCH(QString, notCarried);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("trip")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root));
        const QString history = dir.filePath(QStringLiteral("history"));
        const QString page = root + QStringLiteral("sample.html");
        if (!old.isNull())
            writeFile(page, old);
        if (paddedTo > 0)
            QVERIFY(QFile::resize(page, paddedTo)); // sparse: the test holds none of it

        const PageOutcome outcome = writeGalleryPage(root, itemsNamed(list), NewWidth, history, When);

        if (expected.isNull())
            expected = plainPage(list, NewWidth);
        const QByteArray written = readFile(page);
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected));
        QCOMPARE(written, expected);
        const QString backup = PageHistory(history, root).folder() + QStringLiteral("/sample.html.20261225-120000.bak");
        message.replaceInStrings(BackupToken, backup);
        QCOMPARE(Texts::runCompleteMessage(outcome), (QStringList{Texts::RunComplete} + message).join(Texts::CRLF));
        QCOMPARE(outcome.notCarried, notCarried);
        if (!notCarried.isEmpty())
            QCOMPARE(Texts::pageNotCarriedMessage(outcome),
                     QStringList({QStringLiteral("以前のページの写真の欄を読み取れないため、書き込みを引き継げませんでした："), notCarried,
                                  QStringLiteral("sample.htmlは新しい一覧で作り直しました。"),
                                  QStringLiteral("以前のページは次の場所に残しました："), backup})
                         .join(Texts::CRLF));
        QCOMPARE(QFile::exists(backup), message.contains(backup) || !notCarried.isEmpty());
        // Nothing but the page is written into the destination.
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sample.html")});
        if (QFile::exists(backup)) {
            QCOMPARE(QFileInfo(backup).size(), paddedTo > 0 ? paddedTo : old.size());
            QFile kept(backup);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.read(old.size()), old);
        }
    }

    // A photo taken off the list and put back later gets its entry back as the user left it,
    // text, attributes and all; one that never comes back stays kept. Also when its text was
    // all the user wrote, and the page in between holds nothing of theirs.
    void removedPhotoComesBack_data()
    {
        QTest::addColumn<QByteArray>("filled");
        QTest::addColumn<int>("carried");
        QTest::newRow("every place filled")
            << withThreeTexts(withEveryPlace(plainPage(OldList, OldWidth)))
                   .replace("<a href=image/b.jpg target=_blank>", "<a href=image/b.jpg target=_blank title=拡大>")
            << 9;
        QTest::newRow("only its text") << withEntryText(plainPage(OldList, OldWidth), "b.jpg", "        昼の波\r\n") << 1;
    }
    void removedPhotoComesBack()
    {
        QFETCH(QByteArray, filled);
        QFETCH(int, carried);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("trip")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root));
        const QString history = dir.filePath(QStringLiteral("history"));
        const QString page = root + QStringLiteral("sample.html");
        writeFile(page, filled);
        const QStringList withoutB{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")};
        const PageOutcome first = writeGalleryPage(root, itemsNamed(withoutB), NewWidth, history, When);
        QCOMPARE(first.setAside, 1);
        QVERIFY(!readFile(page).contains("昼の波"));
        QVERIFY(readFile(PageHistory(history, root).keptBlocksFile()).contains("昼の波"));
        // A run in between, the photo still off the list.
        const PageOutcome second = writeGalleryPage(root, itemsNamed(withoutB), OldWidth, history, When.addSecs(1));
        QCOMPARE(second.setAside, 0);
        QVERIFY(second.backup.isEmpty());
        const PageOutcome third = writeGalleryPage(root, itemsNamed(OldList), OldWidth, history, When.addSecs(2));
        QCOMPARE(readFile(page), filled);
        QCOMPARE(third.carried, carried);
        QVERIFY(third.backup.isEmpty());
        QVERIFY(!readFile(PageHistory(history, root).keptBlocksFile()).contains("昼の波"));
    }

    // A run that puts a kept entry back and fails before its page is in place (here: the page
    // is larger than the process may write) leaves the entry kept: the next run still brings
    // its text back.
    void keptEntryStaysUntilItsPageIsInPlace()
    {
        TW_SKIP_ON_WINDOWS("Windows has no limit on the size of the files a process writes");
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString history = dir.filePath(QStringLiteral("history"));
        const QString page = root + QStringLiteral("sample.html");
        writeFile(page, withThreeTexts(plainPage(OldList, OldWidth)));
        const QStringList withoutB{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")};
        writeGalleryPage(root, itemsNamed(withoutB), NewWidth, history, When);
        QVERIFY(!readFile(page).contains("昼の波"));

        // Room for the kept entries and the note of the page, not for the page.
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 1000;
        QVERIFY(readFile(page).size() > 1000);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool failed = false;
        try {
            writeGalleryPage(root, itemsNamed(OldList), NewWidth, history, When.addSecs(1));
        } catch (const Failure &) {
            failed = true;
        }
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, previous);
        QVERIFY(failed);
        QVERIFY(!readFile(page).contains("昼の波"));

        writeGalleryPage(root, itemsNamed(OldList), NewWidth, history, When.addSecs(2));
        QVERIFY(readFile(page).contains("昼の波"));
        QVERIFY(!readFile(PageHistory(history, root).keptBlocksFile()).contains("昼の波"));
#endif
    }

    // Width-only re-runs over an edited page: one backup, of the user's edits, and no more.
    void rerunsOfTheProgramsOwnPageMakeNoBackup()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString history = dir.filePath(QStringLiteral("history"));
        writeFile(root + QStringLiteral("sample.html"), withThreeTexts(withEveryPlace(plainPage(OldList, OldWidth))));
        for (int i = 0; i < 10; ++i)
            writeGalleryPage(root, itemsNamed(OldList), ThumbnailWidth{.pixels = 100.0 + 10.0 * i}, history, When.addSecs(i));
        QCOMPARE(QDir(PageHistory(history, root).folder()).entryList({QStringLiteral("*.bak")}).size(), 1);
        QVERIFY(readFile(root + QStringLiteral("sample.html")).contains("width=190 height=142.5"));
    }

    // Killed at any moment while it writes the page, a run leaves the user's page or the new
    // one, never none, and whichever it is still holds the user's texts.
    void killedAtAnyMomentLeavesAPage()
    {
        TW_SKIP_ON_WINDOWS("Windows has no fork() to kill a writer at any moment");
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString history = dir.filePath(QStringLiteral("history"));
        const QString page = root + QStringLiteral("sample.html");
        writeFile(page, withThreeTexts(withEveryPlace(plainPage(OldList, OldWidth))));
        for (int round = 0; round < 40; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                try {
                    for (int i = 0;; ++i)
                        writeGalleryPage(root, itemsNamed(i % 2 ? OldList : NewList), ThumbnailWidth{.pixels = 100.0 + i},
                                         history, When.addSecs(i));
                } catch (const Failure &) {
                    ::_exit(1);
                }
            }
            ::usleep(useconds_t(300 + round * 500));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            QVERIFY(WIFSIGNALED(status));
            const QByteArray now = readFile(page);
            QVERIFY(readOldPage(now).notCarried.isEmpty());
            QVERIFY(now.contains("昼の波") && now.contains("夏の旅") && now.contains("Taro Yamada"));
        }
#endif
    }

    // An old page the user cannot read is a read refused, naming the page; nothing is written.
    // Root reads every file: then a child that has become nobody tries.
    void unreadableOldPageIsARead()
    {
        TW_SKIP_ON_WINDOWS("Windows gives a file's owner read access whatever its attributes say");
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString page = root + QStringLiteral("sample.html");
        writeFile(page, "mine");
        QVERIFY(QFile::setPermissions(page, QFileDevice::WriteOwner));
        const auto refusal = [&]() -> QString {
            try {
                writeGalleryPage(root, itemsNamed(OldList), NewWidth, dir.filePath(QStringLiteral("history")), When);
                return QStringLiteral("written");
            } catch (const Failure &failure) {
                return failure.description();
            }
        };
        if (::geteuid() != 0) {
            QCOMPARE(refusal(), Texts::pageNotReadable(page));
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                          | QFileDevice::ExeOther));
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const bool nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
                ::_exit(nobody && refusal() == Texts::pageNotReadable(page) ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        QVERIFY(Texts::pageNotReadable(page).contains(QStringLiteral("読み込み")));
        QVERIFY(QFile::setPermissions(page, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readFile(page), QByteArray("mine"));
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sample.html")});
#endif
    }
};

TW_TEST_GUILESS_MAIN(TestCarryOver)
#include "test_carryover.moc"
