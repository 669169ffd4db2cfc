/*
 * Checks the image list from the names it accepts to the messages it gives when it refuses
 * something. Tests with many cases come as a pair: the slot ending in _data fills a table, and its
 * partner runs once for each row of it. The small helpers build a list with a chosen selection and
 * read names and selected rows back as plain lists, so that a result can be compared in one line.
 * Additions go through an ImageListAddition, which is given the files one by one and reports the
 * refused ones to the recording view when finish is called. Names from old archives are followed
 * as bytes, as stored text and as shown text.
 */
#include "core/ImageList.h"
#include "core/ImageNames.h"
#include "platform/NativeNames.h"
#include "tests/RecordingView.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

namespace {

// A list with room for one more entry.
void fillAllButOne(ImageList &list)
{
    // A failed QCOMPARE returns from this helper only. The calling test goes on with a list that
    // is not nearly full, so look at the first failure reported.
    QCOMPARE(list.appendEntries(QList<ImageEntry>(ImageList::MaxEntries - 1, {"a.jpg", "/p/"})),
             ImageList::MaxEntries - 1);
}

} // namespace

// Qt Test runs the private slots as tests, so the helpers stand above that section as plain static
// functions.
class TestImageList : public QObject {
    Q_OBJECT

    static ImageList *listOf(const QStringList &names, const QList<int> &selected)
    {
        // The caller owns the list; the tests put it straight into a unique_ptr.
        auto *list = new ImageList;
        // The names passed in have no extension, so these tests rely on addEntry taking them
        // without a check of the format.
        for (const QString &n : names)
            list->addEntry(n, QStringLiteral("/photos/"));
        // addEntry leaves the new rows selected. Without clearing first, the rows asked for would
        // be lost among all the others.
        list->selectionModel()->clearSelection();
        for (int row : selected)
            list->setSelected(row, true);
        return list;
    }

    static QStringList namesOf(const ImageList &list)
    {
        QStringList out;
        for (const ImageEntry &e : list.entries())
            out << e.fileName;
        return out;
    }

    // Rows come out in ascending order whatever the order of selecting, so expected lists must be
    // written that way too.
    static QList<int> selectedRows(const ImageList &list)
    {
        QList<int> out;
        for (int i = 0; i < list.count(); ++i)
            if (list.isSelected(i))
                out << i;
        return out;
    }

private slots:
    void names_data()
    {
        // The values after each newRow must follow the order of these columns; QFETCH then finds
        // them by column name and type.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("base");
        QTest::newRow("upper-case jpg") << "Photo01.JPG" << true << "Photo01";
        QTest::newRow("jpeg") << "a.jpeg" << true << "a";
        QTest::newRow("bmp upper") << "scan.BMP" << true << "scan";
        // Here .jpg wins over .bmp although .bmp stands further left. Cutting at .bmp would leave
        // only "holiday".
        QTest::newRow("bmp inside jpg") << "holiday.bmp.jpg" << true << "holiday.bmp";
        // Looking for .jpg first would find it at position 1 and leave "x"; .jpeg is found at
        // position 5, which leaves "x.jpg".
        QTest::newRow("jpeg looked for first") << "x.jpg.jpeg" << true << "x.jpg";
        // The extension counts wherever it stands: .jpg is found at position 5, and everything
        // from there on is dropped, .txt included.
        QTest::newRow("substring, not ending") << "notes.jpg.txt" << true << "notes";
        QTest::newRow("jpegs") << "trip.jpegs" << true << "trip";
        QTest::newRow("dots kept") << "a.b.bmp" << true << "a.b";
        QTest::newRow("Japanese name") << "写真.Jpg" << true << "写真";
        // Only the ASCII dot and letters make an extension, so their full-width forms must not be
        // folded into them.
        QTest::newRow("full-width dot and letters") << "写真．ＪＰＧ" << false << "";
        QTest::newRow("Kelvin sign and dotted I") << "\u212A\u0130.\u0130jpg" << false << "";
        QTest::newRow("gif") << "photo.gif" << false << "";
        QTest::newRow("png") << "photo.png" << false << "";
        QTest::newRow("jp") << "photo.jp" << false << "";
        QTest::newRow("no dot") << "photojpg" << false << "";
        // The base given in refused rows is a filler that is never compared.
        QTest::newRow("empty") << "" << false << "";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, base);
        QCOMPARE(isAcceptedImageName(name), accepted);
        // baseNameOf is only asked about accepted names; nothing here fixes its result for others.
        if (accepted)
            QCOMPARE(baseNameOf(name), base);
    }

    // A letter whose lower case is longer must not shift the cut position.
    void baseNameKeepsPositions()
    {
        // The dot is at position 2 in this name. Lower-casing turns U+0130 into two code units and
        // moves the dot to 3, and a cut there in the original would leave the dot on the base
        // name.
        const QString name = QString(QChar(0x0130)) + QStringLiteral("x.JPG");
        QVERIFY(isAcceptedImageName(name));
        QCOMPARE(baseNameOf(name), QString(QChar(0x0130)) + QStringLiteral("x"));
    }

    void addingSelectsNewRowsAndKeepsDoubles()
    {
        ImageList list;
        QVERIFY(list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/p/")));
        // With row 0 deselected, the check further down shows that later additions select their
        // own rows and leave older ones as they were.
        list.setSelected(0, false);
        QVERIFY(list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/p/")));
        QVERIFY(list.addEntry(QStringLiteral("b.jpg"), QStringLiteral("/")));
        QCOMPARE(list.count(), 2 + 1);
        QCOMPARE(selectedRows(list), (QList<int>{1, 2}));
        // The folder ends in its own slash and the name is simply put after it, so the root folder
        // gives "/b.jpg" and not "//b.jpg".
        QCOMPARE(list.at(2).filePath(), QStringLiteral("/b.jpg"));
        QCOMPARE(list.data(list.index(2, ImageList::FolderColumn)).toString(), QStringLiteral("/"));
        QCOMPARE(list.lastSelectedRow(), std::optional<int>(2));
    }

    void removal_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QList<int>>("selectedAfter");
        // After a removal one row is selected: the one above the first removed row, or row 0 if
        // there is none above. Here row 1 goes first, so row 0 is selected; removing only row 4
        // selects row 3. An emptied list has no selection.
        QTest::newRow("b and d") << QList<int>{1, 3} << QStringList{"a", "c", "e"} << QList<int>{0};
        QTest::newRow("only e") << QList<int>{4} << QStringList{"a", "b", "c", "d"} << QList<int>{3};
        QTest::newRow("a and c of three") << QList<int>{0, 2} << QStringList{"b", "d", "e"} << QList<int>{0};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QStringList{} << QList<int>{};
        QTest::newRow("c to e") << QList<int>{2, 3, 4} << QStringList{"a", "b"} << QList<int>{1};
    }
    void removal()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, remaining);
        QFETCH(QList<int>, selectedAfter);
        std::unique_ptr<ImageList> list(listOf({"a", "b", "c", "d", "e"}, selected));
        RecordingView view;
        QVERIFY(list->removeSelectedEntries(view));
        QCOMPARE(namesOf(*list), remaining);
        QCOMPARE(selectedRows(*list), selectedAfter);
        QVERIFY(view.messages.isEmpty());
    }

    void removalWithNothingSelected()
    {
        std::unique_ptr<ImageList> list(listOf({"a", "b"}, {}));
        RecordingView view;
        QVERIFY(!list->removeSelectedEntries(view));
        QCOMPARE(namesOf(*list), (QStringList{"a", "b"}));
        // Comparing with a list of one text also proves that exactly one message came. On a
        // failure the test returns here, so messages[0] exists below.
        QCOMPARE(view.messageTexts(), QStringList{QStringLiteral("削除する画像ファイルを選択して下さい。")});
        QCOMPARE(view.messages[0].caption, QStringLiteral("エラー"));
        QVERIFY(view.messages[0].icon == MessageIcon::Error);
    }

    void additionReportsRefusedOnceInOrder()
    {
        ImageList list;
        RecordingView view;
        ImageListAddition add(list);
        add.add(QStringLiteral("one.jpg"), QStringLiteral("/p/"));
        add.add(QStringLiteral("a.gif"), QStringLiteral("/p/"));
        // An accepted file between two refused ones shows that a refusal neither stops the
        // addition nor leaves a gap in the rows.
        add.add(QStringLiteral("two.JPG"), QStringLiteral("/p/"));
        add.add(QStringLiteral("b.png"), QStringLiteral("/p/"));
        add.finish(view);
        QCOMPARE(namesOf(list), (QStringList{"one.jpg", "two.JPG"}));
        QCOMPARE(selectedRows(list), (QList<int>{0, 1}));
        QCOMPARE(view.messageTexts(),
                 QStringList{QStringLiteral("以下のファイルは変換対象ファイルではありません。\r\n対象ファイル形式（jpg,jpeg,bmp）\r\n"
                                            "\r\na.gif\r\nb.png")});
    }

    // Names that are not text keep their real bytes, and show as Shift_JIS where they are that.
    void namesFromAnOldArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("decodable");
        QTest::newRow("UTF-8") << QStringLiteral("写真.jpg").toUtf8() << QStringLiteral("写真.jpg") << true;
        QTest::newRow("Shift_JIS") << TestFiles::ShiftJisPhoto + ".jpg" << QStringLiteral("写真.jpg") << true;
        QTest::newRow("half-width katakana") << QByteArray("\xb1\xb2.jpg") << QStringLiteral("ｱｲ.jpg") << true;
        // These two bytes are the circled one in code page 932, the Windows form of Shift_JIS; the
        // plain standard has no character there.
        QTest::newRow("a sign only Windows has") << QByteArray("\x87\x40.jpg") << QStringLiteral("①.jpg") << true;
        QTest::newRow("neither") << TestFiles::Undecodable + ".jpg" << QStringLiteral("bad\uFFFD .jpg") << false;
        // 0x8E opens a two-byte character, but a dot cannot be its second byte. Only the lone byte
        // is replaced, and the extension survives.
        QTest::newRow("half a character") << QByteArray("\x8e.jpg") << QStringLiteral("\uFFFD.jpg") << false;
        // Not UTF-8 though shaped like it: kept as bytes, never read as the character they would be.
        // (The first is Shift_JIS besides.)
        QTest::newRow("an overlong slash") << QByteArray("a\xE0\x80\xAF.jpg") << QStringLiteral("a\u70D9\uFF6F.jpg")
                                           << true;
        // Read loosely, these three bytes would be U+D800, half of a surrogate pair. Each byte
        // gets its own replacement mark instead.
        QTest::newRow("an encoded surrogate") << QByteArray("a\xED\xA0\x80.jpg")
                                              << QStringLiteral("a\uFFFD\uFFFD\uFFFD.jpg") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("a\xF4\x90\x80\x80.jpg")
                                        << QStringLiteral("a\uFFFD\uFFFD\uFFFD\uFFFD.jpg") << false;
        // Characters past U+FFFF whose second half lies where the raw bytes' stand-ins do.
        QTest::newRow("a camera emoji") << QStringLiteral("📷.jpg").toUtf8() << QStringLiteral("📷.jpg") << true;
        // U+1F480 is stored as D83D DC80. The pair must stay one character even though a real raw
        // byte, 0xFF, stands before it.
        QTest::newRow("an emoji among raw bytes") << QByteArray("\xff\xf0\x9f\x92\x80.jpg")
                                                  << QStringLiteral("\uFFFD💀.jpg") << false;
        // U+FEFF is a character of the name here, not a byte-order mark to drop.
        QTest::newRow("a byte-order mark inside") << QByteArray("a\xEF\xBB\xBF.jpg") << QStringLiteral("a\uFEFF.jpg")
                                                   << true;
        QTest::newRow("a byte-order mark among raw bytes") << QByteArray("\xff\xEF\xBB\xBF.jpg")
                                                           << QStringLiteral("\uFFFD\uFEFF.jpg") << false;
    }
    void namesFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(bool, decodable);
        const QString name = NativeNames::fromNative(bytes);
        QCOMPARE(NativeNames::toNative(name), bytes);
        // fromUtf8 puts U+FFFD in place of malformed bytes, so encoding again gives other bytes
        // exactly when the name was not UTF-8: 0xFF comes back as EF BF BD. It would also drop a
        // leading byte-order mark, but the table has that mark only after another byte.
        QCOMPARE(NativeNames::hasRawBytes(name), QString::fromUtf8(bytes).toUtf8() != bytes);
        // A slash made out of the overlong form would split the name into a folder and a file.
        QVERIFY(!name.contains(u'/'));
        // Converted names can be joined with ordinary text into a path, and the whole path still
        // converts back to the right bytes.
        QCOMPARE(NativeNames::toNative(QStringLiteral("/p/") + name + QStringLiteral("/x")), "/p/" + bytes + "/x");
        QCOMPARE(NativeNames::shownName(name), shown);
        QCOMPARE(NativeNames::isDecodable(name), decodable);
    }

    // Such a name is listed decoded and read by its real bytes; one that does not decode is
    // refused, its folder and name as they are shown.
    void additionOfNamesFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        using TestFiles::ShiftJisPhoto;
        const QString folder = NativeNames::fromNative("/p/" + ShiftJisPhoto + "/");
        ImageList list;
        RecordingView view;
        ImageListAddition add(list);
        add.add(NativeNames::fromNative(ShiftJisPhoto + ".jpg"), folder);
        add.add(NativeNames::fromNative(TestFiles::Undecodable + ".jpg"), folder);
        add.add(QStringLiteral("plain.jpg"), folder);
        add.finish(view);
        // The entry holds the decoded name, while the path checked next must still lead to the
        // original bytes on disk.
        QCOMPARE(namesOf(list), (QStringList{"写真.jpg", "plain.jpg"}));
        QCOMPARE(NativeNames::toNative(list.at(0).filePath()), "/p/" + ShiftJisPhoto + "/" + ShiftJisPhoto + ".jpg");
        QCOMPARE(list.at(0).shownPath(), QStringLiteral("/p/写真/写真.jpg"));
        QCOMPARE(list.data(list.index(0, ImageList::FolderColumn)).toString(), QStringLiteral("/p/写真/"));
        // A plain name needs the raw bytes as well, because its folder has them.
        QCOMPARE(NativeNames::toNative(list.at(1).filePath()), "/p/" + ShiftJisPhoto + "/plain.jpg");
        QCOMPARE(view.messageTexts(),
                 QStringList{QStringLiteral("以下のファイルは名前の文字コードを読み取れないため、追加できません。\r\n"
                                            "ファイル名を変えてから追加して下さい。\r\n\r\n/p/写真/bad\uFFFD .jpg")});
    }

    // One command, one box: a name of another format, one that does not decode and one past
    // the list's end, each kind under its own heading.
    void everyKindOfRefusalInOneBox()
    {
        ImageList list;
        RecordingView view;
        fillAllButOne(list);
        ImageListAddition add(list);
        // Neither this file nor the undecodable one uses up the free place, so last.jpg still fits
        // and only over.jpg meets a full list.
        add.add(QStringLiteral("notes.txt"), QStringLiteral("/p/"));
        add.add(NativeNames::fromNative(TestFiles::Undecodable + ".jpg"), QStringLiteral("/p/"));
        add.add(QStringLiteral("last.jpg"), QStringLiteral("/p/"));
        add.add(QStringLiteral("over.jpg"), QStringLiteral("/p/"));
        add.finish(view);
        QCOMPARE(list.count(), ImageList::MaxEntries);
        const QString crlf = Texts::CRLF;
        // Files of another format are given by name alone; the other two kinds are given with
        // their folder.
        QCOMPARE(view.messageTexts(),
                 QStringList{Texts::severalRefusalMessage({QStringLiteral("notes.txt")}) + crlf + crlf
                             + Texts::undecodableNamesMessage({QStringLiteral("/p/bad\uFFFD .jpg")}) + crlf + crlf
                             + Texts::ListFull + crlf + QStringLiteral("/p/over.jpg")});
    }

    void singleRefusalText()
    {
        QCOMPARE(Texts::singleRefusalMessage(),
                 QStringLiteral("選択されたファイルは変換対象ファイルではありません。\r\n対象ファイル形式（jpg,jpeg,bmp）"));
    }

    void fullListRefusesAndSaysSo()
    {
        ImageList list;
        RecordingView view;
        fillAllButOne(list);
        ImageListAddition add(list);
        add.add(QStringLiteral("last.jpg"), QStringLiteral("/p/"));
        add.add(QStringLiteral("over.jpg"), QStringLiteral("/p/"));
        add.finish(view);
        QCOMPARE(list.count(), ImageList::MaxEntries);
        QCOMPARE(list.entries().last().fileName, QStringLiteral("last.jpg"));
        QCOMPARE(view.messages.size(), 1);
        QVERIFY(view.messages[0].text.endsWith(QStringLiteral("\r\n/p/over.jpg")));
        // Called directly, addEntry reports a full list through its return value only, as it is
        // given no view.
        QVERIFY(!list.addEntry(QStringLiteral("b.jpg"), QStringLiteral("/p/")));

        // Removing everything from a full list is one quick pass.
        list.selectionModel()->select(QItemSelection(list.index(0, 0), list.index(list.count() - 1, 0)),
                                      QItemSelectionModel::Select);
        // The selection made above covers column 0 only, and that must be enough for the rows to
        // be removed.
        QVERIFY(list.removeSelectedEntries(view));
        QCOMPARE(list.count(), 0);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
TW_TEST_GUILESS_MAIN(TestImageList)
#include "test_imagelist.moc"
