#include "core/GalleryPage.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "tests/TestFiles.h"

#include <QtTest>

using namespace TestFiles;

namespace {

const ThumbnailWidth OldWidth{.pixels = 200};
const ThumbnailWidth NewWidth{.pixels = 120};
const QDateTime When(QDate(2026, 12, 25), QTime(12, 0, 0));
const QString BackupName = QStringLiteral("sample.html.20261225-120000.bak");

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

const QByteArray EntryPlaceholder = "        ここにメッセージを記入\r\n";

// The n-th entry of that name gets text in place of its placeholder.
QByteArray withEntryText(QByteArray page, const QByteArray &name, const QByteArray &text, int nth = 0)
{
    qsizetype link = -1;
    for (int i = 0; i <= nth; ++i)
        link = page.indexOf("<a href=image/" + name + " ", link + 1);
    return page.replace(page.indexOf(EntryPlaceholder, link), EntryPlaceholder.size(), text);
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
    return withEntryText(withEntryText(withEntryText(page, "a.jpg", "        朝の浜\r\n"), "b.jpg",
                                       "        昼の波\r\n"),
                         "c.jpg", "        夕焼け\r\n");
}

const QStringList OldList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
const QStringList NewList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.bmp")};

// The page as the version before this one wrote it: no language, no declarations.
QByteArray asEarlierVersion(QByteArray page)
{
    return page.replace("<html lang=ja>\r\n<head>\r\n  <meta charset=utf-8>\r\n"
                        "  <meta name=viewport content=\"width=device-width, initial-scale=1\">\r\n",
                        "<html>\r\n<head>\r\n");
}

QStringList backupLines()
{
    return {QStringLiteral("以前のページは保存先に次の名前で残しました："), BackupName};
}

QStringList carried(int count)
{
    return {QStringLiteral("以前のページの書き込みを引き継ぎました：%1か所").arg(count)};
}

QStringList notCarried(const QString &why)
{
    return QStringList{QStringLiteral("以前のページの書き込みは引き継げませんでした："), why} + backupLines();
}

} // namespace

class TestCarryOver : public QObject {
    Q_OBJECT
private slots:
    // A re-run over a page the user filled in: what the new page holds (null: the page as it
    // is written with nothing filled in), and what the completion message says after its
    // first line. The old page is kept whenever the message names its backup.
    void rerunOverAnOldPage_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<qint64>("paddedTo");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("message");

        const QByteArray filled = withThreeTexts(withEveryPlace(plainPage(OldList, OldWidth)));
        const QByteArray filledNew = withThreeTexts(withEveryPlace(plainPage(NewList, NewWidth)));

        QTest::newRow("no page before") << QByteArray() << 0LL << NewList << QByteArray() << QStringList();
        QTest::newRow("unedited, written for another list and width")
            << plainPage(OldList, OldWidth) << 0LL << NewList << QByteArray() << QStringList();
        QTest::newRow("every marked place edited, photos added, another width")
            << filled << 0LL << NewList << filledNew << carried(9) + backupLines();
        QTest::newRow("unedited, written by the version before")
            << asEarlierVersion(plainPage(OldList, OldWidth)) << 0LL << NewList << QByteArray() << QStringList();
        QTest::newRow("every marked place edited, written by the version before")
            << asEarlierVersion(filled) << 0LL << NewList << filledNew << carried(9) + backupLines();
        QTest::newRow("edited, then the same list again: the page stays as it is")
            << filledNew << 0LL << NewList << filledNew << carried(9);

        const QByteArray rich = "        <b>夕焼け</b>と<a href=sea.html>海</a>\r\n\r\n        　字下げ &amp; 記号 \r\n";
        QByteArray markup = withEntryText(withEntryText(plainPage(OldList, OldWidth), "a.jpg", rich), "b.jpg", "");
        markup.replace("      ここにタイトルを記入\r\n", "\r\n      <em>旅</em>\r\n\r\n");
        QByteArray markupNew = withEntryText(withEntryText(plainPage(NewList, NewWidth), "a.jpg", rich), "b.jpg", "");
        markupNew.replace("      ここにタイトルを記入\r\n", "\r\n      <em>旅</em>\r\n\r\n");
        QTest::newRow("texts with markup, blank lines, Japanese, one left empty")
            << markup << 0LL << NewList << markupNew << carried(3) + backupLines();

        const QStringList withoutB{QStringLiteral("a.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.bmp")};
        QTest::newRow("an entry's photo removed from the list")
            << filled << 0LL << withoutB << withEntryText(withEntryText(withEveryPlace(plainPage(withoutB, NewWidth)), "a.jpg", "        朝の浜\r\n"), "c.jpg", "        夕焼け\r\n")
            << carried(8) + QStringList{QStringLiteral("一覧にない写真への書き込みは載せていません：1か所")} + backupLines();

        const QStringList reordered{QStringLiteral("c.jpg"), QStringLiteral("d.bmp"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        QTest::newRow("entries reordered in the list")
            << filled << 0LL << reordered << withThreeTexts(withEveryPlace(plainPage(reordered, NewWidth)))
            << carried(9) + backupLines();
        // c's block cut and put first by hand.
        QByteArray moved = filled;
        const qsizetype cStart = moved.lastIndexOf("      <p class=graph>");
        const qsizetype cEnd = moved.indexOf("      </p>\r\n", cStart) + 12;
        const QByteArray cBlock = moved.mid(cStart, cEnd - cStart);
        moved.remove(cStart, cEnd - cStart);
        moved.insert(moved.indexOf("      <p class=graph>"), cBlock);
        QTest::newRow("entries reordered in the old page") << moved << 0LL << NewList << filledNew << carried(9) + backupLines();

        // Written before such names were refused: two photos a.jpg from different folders.
        const QStringList twice{QStringLiteral("a.jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        const QByteArray twoOfOne = withEntryText(
            withEntryText(withEntryText(plainPage(twice, OldWidth), "a.jpg", "        一\r\n"), "a.jpg", "        二\r\n", 1),
            "b.jpg", "        三\r\n");
        const QStringList once{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        QTest::newRow("one name twice in the old page, once in the list")
            << twoOfOne << 0LL << once << withEntryText(plainPage(once, NewWidth), "b.jpg", "        三\r\n")
            << carried(1) + QStringList{QStringLiteral("同じ名前の写真が複数あり、載せていない書き込み：2か所")} + backupLines();
        const QByteArray twoAlike = withEntryText(
            withEntryText(withEntryText(plainPage(twice, OldWidth), "a.jpg", "        同じ\r\n"), "a.jpg", "        同じ\r\n", 1),
            "b.jpg", "        三\r\n");
        QTest::newRow("one name twice in the old page with the same text, once in the list")
            << twoAlike << 0LL << once
            << withEntryText(withEntryText(plainPage(once, NewWidth), "a.jpg", "        同じ\r\n"), "b.jpg", "        三\r\n")
            << carried(3) + backupLines();
        QTest::newRow("one name twice in the old page and in the list")
            << twoOfOne << 0LL << twice
            << withEntryText(withEntryText(withEntryText(plainPage(twice, NewWidth), "a.jpg", "        一\r\n"), "a.jpg",
                                           "        二\r\n", 1),
                             "b.jpg", "        三\r\n")
            << carried(3) + backupLines();

        // An editor's habits: LF line ends, a byte-order mark, lines re-indented, blank lines.
        QByteArray resaved = filled;
        resaved.replace("    </h1>\r\n", "</h1>\r\n").replace("</body>", "\r\n</body>").replace("\r\n", "\n");
        QTest::newRow("saved by another editor") << "\xEF\xBB\xBF" + resaved << 0LL << NewList << filledNew
                                                 << carried(9) + backupLines();

        // What cannot be read back without guessing: the new page as if there were none.
        QTest::newRow("a marker deleted")
            << QByteArray(filled).replace("      <!--小見出しここまで-->\r\n", "") << 0LL << NewList << QByteArray()
            << notCarried(QStringLiteral("「小見出しここまで」の印が見つかりません。"));
        QByteArray entryMarker = filled;
        const QByteArray textEnd = "        <!--テキストここまで-->\r\n";
        entryMarker.remove(entryMarker.indexOf(textEnd), textEnd.size());
        QTest::newRow("an entry's marker deleted")
            << entryMarker << 0LL << NewList << QByteArray()
            << notCarried(QStringLiteral("「テキストここから」と「テキストここまで」の数が合いません（3個と2個）。"));
        QTest::newRow("a marker doubled")
            << QByteArray(filled).replace("      <!--ページタイトルここまで-->\r\n",
                                          "      <!--ページタイトルここまで-->\r\n      <!--ページタイトルここから-->\r\n")
            << 0LL << NewList << QByteArray()
            << notCarried(QStringLiteral("「ページタイトルここから」の印が重なっています。"));
        QTest::newRow("markers out of order")
            << QByteArray(filled).replace("      <!--小見出しここから-->\r\n      八月、海辺で\r\n      <!--小見出しここまで-->\r\n",
                                          "      <!--小見出しここまで-->\r\n      八月、海辺で\r\n      <!--小見出しここから-->\r\n")
            << 0LL << NewList << QByteArray() << notCarried(QStringLiteral("24行目の印の位置が違います。"));
        QTest::newRow("text added outside any marked place")
            << QByteArray(filled).replace("</body>", "  <p>ご意見はこちらへ</p>\r\n</body>") << 0LL << NewList
            << QByteArray() << notCarried(QStringLiteral("65行目が印の外で書き換えられています。"));
        QTest::newRow("written by the version before, a line added to its head")
            << asEarlierVersion(filled).replace("</head>", "  <link rel=icon href=icon.png>\r\n</head>") << 0LL << NewList
            << QByteArray() << notCarried(QStringLiteral("7行目が印の外で書き換えられています。"));
        QTest::newRow("a link line edited")
            << QByteArray(filled).replace("sb.jpeg width=200 height=150 alt=画像", "sb.jpeg width=200 height=150 alt=波")
            << 0LL << NewList << QByteArray() << notCarried(QStringLiteral("37行目が印の外で書き換えられています。"));
        QTest::newRow("a link pointed at another thumbnail")
            << QByteArray(filled).replace("src=image/Thumbnail/sb.jpeg", "src=image/Thumbnail/sc.jpeg") << 0LL << NewList
            << QByteArray() << notCarried(QStringLiteral("37行目が印の外で書き換えられています。"));
        QTest::newRow("cut short") << filled.chopped(9) << 0LL << NewList << QByteArray()
                                   << notCarried(QStringLiteral("ページが途中で終わっています。"));
        // 旅行 in Shift_JIS.
        QTest::newRow("a page in another encoding")
            << QByteArray(filled).replace("夏の旅\r\n", "\x97\xB7\x8D\x73\r\n") << 0LL << NewList << QByteArray()
            << notCarried(QStringLiteral("文字コードがUTF-8ではありません。"));
        QTest::newRow("a huge page")
            << filled << Limits::MaxOldPageBytes + 1 << NewList << QByteArray()
            << notCarried(QStringLiteral("ページが上限の67108864バイトを超えています（67108865バイト）。"));
    }
    void rerunOverAnOldPage()
    {
        QFETCH(QByteArray, old);
        QFETCH(qint64, paddedTo);
        QFETCH(QStringList, list);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, message);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString page = root + QStringLiteral("sample.html");
        if (!old.isNull())
            writeFile(page, old);
        if (paddedTo > 0)
            QVERIFY(QFile::resize(page, paddedTo)); // sparse: the test holds none of it

        const PageOutcome outcome = writeGalleryPage(root, itemsNamed(list), NewWidth, When);

        if (expected.isNull())
            expected = plainPage(list, NewWidth);
        const QByteArray written = readFile(page);
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected));
        QCOMPARE(written, expected);
        QCOMPARE(Texts::runCompleteMessage(outcome), (QStringList{Texts::RunComplete} + message).join(Texts::CRLF));
        const QString backup = root + BackupName;
        QCOMPARE(QFile::exists(backup), message.contains(BackupName));
        QCOMPARE(QDir(root).entryList(QDir::Files).size(), QFile::exists(backup) ? 2 : 1);
        if (QFile::exists(backup)) {
            QCOMPARE(QFileInfo(backup).size(), paddedTo > 0 ? paddedTo : old.size());
            QFile kept(backup);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.read(old.size()), old);
        }
    }
};

QTEST_GUILESS_MAIN(TestCarryOver)
#include "test_carryover.moc"
