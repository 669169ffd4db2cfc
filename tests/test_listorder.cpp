/*
 * Drives a real window with drops, key presses and menu actions, then checks that the list, its
 * selection and the generated page agree on one order. A test fills the window, selects rows by
 * name, and only then sends its events to the view. The expected order is compared first with the
 * list's entries and then, after a full run, with the image links read out of the page. Names
 * identify the photos throughout, as row numbers change with each move.
 */
#include "tests/LocationFixtures.h"
#include "tests/TestMain.h"
#include "tests/WindowFixture.h"
#include "ui/ImageListView.h"

#include <QtTest>
#include <QtWidgets>

// The page's order is the user's: rows dragged to a new place, moved with Ctrl+Up and
// Ctrl+Down, sorted by name or by shooting time; the page and the run follow the list.
namespace {

// The photos of a page in its order, by their copies' links.
QStringList pageOrder(const QString &page)
{
    // The link's attribute is unquoted, so a name ends at a space or at >. A space inside a name
    // must therefore be percent-encoded in the page: no%20exif.jpg is turned back into "no
    // exif.jpg" before it is compared.
    const QString text = QString::fromUtf8(readFile(page));
    static const QRegularExpression link(QStringLiteral("<a href=image/([^ >]+)"));
    QStringList names;
    // The loop header has no step because next() in the body moves the iterator on.
    for (auto it = link.globalMatch(text); it.hasNext();)
        names << QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
    return names;
}

QStringList listNames(const Window &w)
{
    QStringList names;
    for (const ImageEntry &e : w.list().entries())
        names << e.fileName;
    return names;
}

// The list's rows by name, the given ones selected.
void select(const Window &w, const QStringList &names)
{
    // The loop below only switches rows on, so whatever the drop left selected has to go first. A
    // name that is not in the list is passed over silently.
    w.list().selectionModel()->clearSelection();
    for (int row = 0; row < w.list().count(); ++row)
        if (names.contains(w.list().at(row).fileName))
            w.list().setSelected(row, true);
}

} // namespace

// Each test, and each row of a table, builds its own Window, so neither list order nor selection
// carries over to the next.
class TestListOrder : public QObject {
    Q_OBJECT

    // A window with photos a.jpg to e.jpg listed in that order.
    static void fill(Window &w, const QStringList &names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
    {
        w.open();
        const QString photos = w.vol() + Sep + QStringLiteral("photos");
        // All the photos go in with one drop, and the order of the URLs becomes the order of the
        // list. The pictures are real files because runPage needs them again for the copies.
        QList<QUrl> urls;
        for (const QString &name : names) {
            writePicture(photos + Sep + name, QSize(40, 30));
            urls << fileUrl(photos + Sep + name);
        }
        w.drop(urls);
    }

    static QStringList runPage(Window &w)
    {
        const QString out = w.work.path() + Sep + QStringLiteral("out");
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(out);
        w.get<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        w.get<QCheckBox>(QStringLiteral("Check2"))->setChecked(true);
        w.get<QPushButton>(QStringLiteral("Command2"))->click();
        // The click starts the run; the page can be read only once it is over.
        w.waitForRun();
        return pageOrder(out + Sep + QStringLiteral("sample.html"));
    }

private slots:
    // Dragging the selected rows to a place: before a row's upper half, after its lower one,
    // below the last row.
    void dragRows_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("row");      // the row the drop lands on
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("one row to the top") << QStringList{"d.jpg"} << 0 << false
                                            << QStringList{"d.jpg", "a.jpg", "b.jpg", "c.jpg", "e.jpg"};
        // The target row is counted before anything moves. Row 3 is d.jpg; taking out a and c
        // leaves b, d, e, and the pair goes in after d in its old order: b, d, a, c, e.
        QTest::newRow("two apart, after a row")
            << QStringList{"a.jpg", "c.jpg"} << 3 << true << QStringList{"b.jpg", "d.jpg", "a.jpg", "c.jpg", "e.jpg"};
        // Row -1 stands for the empty area under the list, where lowerHalf has no meaning.
        QTest::newRow("below the last row") << QStringList{"b.jpg"} << -1 << false
                                            << QStringList{"a.jpg", "c.jpg", "d.jpg", "e.jpg", "b.jpg"};
        QTest::newRow("onto itself") << QStringList{"c.jpg"} << 2 << false
                                     << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    }

    void dragRows()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, row);
        QFETCH(bool, lowerHalf);
        QFETCH(QStringList, order);
        Window w;
        fill(w);
        select(w, selected);
        auto *view = w.get<ImageListView>(QStringLiteral("List1"));
        QPoint at;
        if (row < 0) {
            // This point is below the last row only while the viewport is taller than the five
            // rows.
            at = QPoint(5, view->viewport()->height() - 2);
        } else {
            const QRect rect = view->visualRect(w.list().index(row, 0));
            // One pixel inside the row's top or bottom edge, so that the point falls clearly in
            // one half and not on a neighbouring row.
            at = QPoint(rect.left() + 5, lowerHalf ? rect.bottom() - 1 : rect.top() + 1);
        }
        // Taken after select, since it describes the rows selected now. The events only borrow the
        // pointer, so the data has to outlive both of them.
        const std::unique_ptr<QMimeData> mime(view->selectedRowsMimeData());
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // The events go straight to the viewport, where an item view receives its drags; a real
        // QDrag would block in a loop of its own.
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(listNames(w), order);
        // The moved rows stay selected, and the page and its copies follow the list.
        for (int r = 0; r < w.list().count(); ++r)
            QCOMPARE(w.list().isSelected(r), selected.contains(w.list().at(r).fileName));
        QCOMPARE(runPage(w), order);
    }

    // A drop of files from outside still adds them, at the end.
    void dropFromOutsideAdds()
    {
        Window w;
        fill(w, {"a.jpg", "b.jpg"});
        // By name 0.jpg would come first, so finding it last shows that a drop appends and does
        // not sort.
        const QString other = w.vol() + Sep + QStringLiteral("photos") + Sep + QStringLiteral("0.jpg");
        writePicture(other, QSize(40, 30));
        w.drop({fileUrl(other)});
        QCOMPARE(listNames(w), (QStringList{"a.jpg", "b.jpg", "0.jpg"}));
        // Another list's rows are not this one's.
        ImageListView stranger;
        const std::unique_ptr<QMimeData> mime(stranger.selectedRowsMimeData());
        // The data has the form of dragged rows but comes from another view; it must be refused
        // and leave the list as it was.
        QVERIFY(!w.dropMime(mime.get()));
        QCOMPARE(listNames(w), (QStringList{"a.jpg", "b.jpg", "0.jpg"}));
    }

    void keyboard_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QList<int>>("keys"); // Qt::Key_Up or Qt::Key_Down, each with Ctrl
        QTest::addColumn<QStringList>("order");
        QTest::newRow("down once") << QStringList{"b.jpg"} << QList<int>{Qt::Key_Down}
                                   << QStringList{"a.jpg", "c.jpg", "b.jpg", "d.jpg", "e.jpg"};
        // The first key press already brings the block to the top. The other two must change
        // nothing, not even swap b and c.
        QTest::newRow("a block up, stopped at the top")
            << QStringList{"b.jpg", "c.jpg"} << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}
            << QStringList{"b.jpg", "c.jpg", "a.jpg", "d.jpg", "e.jpg"};
        // The first press gives b, a, c, e, d. On the second d is held at the end while a still
        // moves on: b, c, a, e, d.
        QTest::newRow("apart, down past the end")
            << QStringList{"a.jpg", "d.jpg"} << QList<int>{Qt::Key_Down, Qt::Key_Down}
            << QStringList{"b.jpg", "c.jpg", "a.jpg", "e.jpg", "d.jpg"};
    }

    void keyboard()
    {
        QFETCH(QStringList, selected);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, order);
        Window w;
        fill(w);
        select(w, selected);
        auto *view = w.get<ImageListView>(QStringLiteral("List1"));
        view->setFocus();
        for (const int key : keys)
            QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(listNames(w), order);
        // The selection has to survive each move, or the next key press would find no rows to
        // move.
        QCOMPARE(w.selectedRows().size(), selected.size());
        QCOMPARE(runPage(w), order);
    }

    // Sorted by name, numbers by their value; by shooting time from EXIF, else the file's time.
    void sorts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("order");
        // 2 comes before 10 because the digits count as a number, and case is ignored: img_10
        // stands between IMG_2 and Later.
        QTest::newRow("by name") << QStringLiteral("menuSortName")
                                 << QStringList{"IMG_2.jpg", "img_10.jpg", "Later.jpg", "no exif.jpg", "z.bmp"};
        // By its file time Later.jpg would come last; its EXIF time puts it second. The two files
        // without EXIF are placed by the times stamped on them below.
        QTest::newRow("by shooting time") << QStringLiteral("menuSortTime")
                                          << QStringList{"z.bmp", "Later.jpg", "no exif.jpg", "IMG_2.jpg", "img_10.jpg"};
    }

    void sorts()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, order);
        Window w;
        w.open();
        const QString photos = w.vol() + Sep + QStringLiteral("photos") + Sep;
        // Taken on different days than their names or files say.
        writeFile(photos + "img_10.jpg", LocationFixtures::photo(LocationFixtures::exifSegment(false, false, "2026:09:01 08:00:00")));
        writeFile(photos + "IMG_2.jpg", LocationFixtures::photo(LocationFixtures::exifSegment(true, false, "2026:08:20 12:00:00")));
        writeFile(photos + "Later.jpg", LocationFixtures::photo(LocationFixtures::exifSegment(false, false, "2026:03:05 09:30:00")));
        writePicture(photos + "no exif.jpg", QSize(40, 30));
        writePicture(photos + "z.bmp", QSize(40, 30));
        // Called after all the files are written, as another write would reset the modification
        // time. A failed QVERIFY leaves only the lambda, but the test is still marked as failed.
        const auto stamp = [&](const QString &name, const QDateTime &time) {
            QFile file(photos + name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        stamp(QStringLiteral("no exif.jpg"), QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
        stamp(QStringLiteral("z.bmp"), QDateTime(QDate(2025, 12, 24), QTime(18, 0)));
        stamp(QStringLiteral("Later.jpg"), QDateTime(QDate(2027, 1, 1), QTime(0, 0))); // EXIF wins
        QList<QUrl> urls;
        // The drop order matches neither expected order, so a sort that did nothing would fail in
        // both rows.
        for (const char *name : {"z.bmp", "no exif.jpg", "img_10.jpg", "Later.jpg", "IMG_2.jpg"})
            urls << fileUrl(photos + QLatin1String(name));
        w.drop(urls);
        select(w, {QStringLiteral("img_10.jpg")});
        auto *view = w.get<ImageListView>(QStringLiteral("List1"));
        // The action is found by its object name among the view's children, so the names in the
        // table must match those the view sets.
        view->findChild<QAction *>(action)->trigger();
        QCOMPARE(listNames(w), order);
        // The selection and the preview stay on the photo they were on.
        QCOMPARE(w.selectedRows(), QList<int>{int(order.indexOf(QStringLiteral("img_10.jpg")))});
        w.waitForPreview();
        QCOMPARE(w.preview().innerSize().isEmpty(), false);
        QCOMPARE(runPage(w), order);
    }

    // The context menu holds the two sorts under their captions.
    void contextMenu()
    {
        Window w;
        fill(w, {"a.jpg"});
        auto *view = w.get<ImageListView>(QStringLiteral("List1"));
        QStringList captions;
        // Queued before the menu opens, because sending the event does not return while the menu
        // is up. The timer fires inside the menu's own loop, notes the captions and closes it,
        // which lets the test go on. Without a popup the captions stay empty and the comparison
        // fails.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                captions << a->text();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->viewport(), &event);
        QCOMPARE(captions, (QStringList{QStringLiteral("名前順に並べ替え"), QStringLiteral("撮影日時順に並べ替え")}));
    }
};

TW_TEST_MAIN(TestListOrder)
#include "test_listorder.moc"
