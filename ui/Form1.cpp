/*
 * Runs the main window, where the user browses for images, collects them in m_list, previews them
 * and converts them. A change of Drive1 moves Dir1, and a change of Dir1 refills File1, each
 * through a signal. Picture surfaces are kept in m_pictures and copied into the picture boxes
 * whenever they change. A conversion works inside the click handler of Command2 with m_running
 * set; the handlers that could disturb it test that flag. The constructor has to build the
 * controls, connect them and load the settings in that order.
 */
#include "Form1.h"

#include "AppIcon.h"
#include "ConversionRun.h"
#include "DesktopProgramStarter.h"
#include "DriveList.h"
#include "Failure.h"
#include "FileList.h"
#include "FolderList.h"
#include "FolderNavigation.h"
#include "Form3.h"
#include "ImageListView.h"
#include "ImageNames.h"
#include "MessageBoxes.h"
#include "PanelStatusBar.h"
#include "PictureBox.h"
#include "ProgramLocation.h"
#include "ShellCommands.h"
#include "SourceImage.h"
#include "UiFont.h"
#include "Volumes.h"
#include "frmVer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <new>

namespace {

// arrange() adds the status bar panel under this key and showProgressBar() finds it again by the
// same key.
const QString ProgressPanelKey = QStringLiteral("Progress");
// The preview box's designed place in the window.
constexpr QRect PreviewPlace(QPoint(212, 12), PreviewBoxSize);
// The client area below the menu bar, in pixels.
constexpr QSize ClientSize(664, 438);
constexpr int DesignPanelWidth = 96;

// A folder taken from the file list or a dropped path ends with the separator.
QString withSeparator(const QString &folder)
{
    // "/srv/photos" becomes "/srv/photos/", while a root such as "/" already ends with the
    // separator and stays as it is.
    const QString sep = QDir::separator();
    return folder.endsWith(sep) ? folder : folder + sep;
}

template <class Widget>
Widget *placed(Widget *widget, const QString &name, const QRect &place)
{
    // The geometry counts from the parent's corner. The widget is returned with its own type, so
    // creating, placing and storing it fit in one expression.
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

QLabel *label(QWidget *parent, int index, const QString &text, const QRect &place)
{
    return placed(new QLabel(text, parent), QStringLiteral("Label1_%1").arg(index), place);
}

// While a run works, the window takes no input, but its boxes (own windows) still do.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget *window) : m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees the events of every object in it.
        // Returning true drops an event, and that happens only for this window and the widgets
        // inside it: isAncestorOf() is false for a widget in another window, even one whose parent
        // is this window, so a message box keeps working.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease: {
            auto *widget = qobject_cast<QWidget *>(watched);
            return widget && (widget == m_window || m_window->isAncestorOf(widget));
        }
        // Painting, timers and close requests pass; closeEvent() turns down a close during a run.
        default:
            return false;
        }
    }

private:
    QWidget *m_window;
};

} // namespace

// Eats what is left of one mouse click on the window once its press has moved the focus:
// the press itself, a double-click and the release.
class ClickSwallower : public QObject {
public:
    explicit ClickSwallower(QWidget *window) : m_window(window) {}
    ~ClickSwallower() override { stop(); }

    void start()
    {
        // m_active tells whether the filter is installed, so start() and stop() can both be called
        // repeatedly without harm.
        if (!m_active)
            qApp->installEventFilter(this);
        m_active = true;
    }
    void stop()
    {
        if (m_active)
            qApp->removeEventFilter(this);
        m_active = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != m_window && !m_window->isAncestorOf(widget)))
            return false;
        // The release ends the click. It is still dropped, because true is returned below, but the
        // next click is delivered as usual.
        if (type == QEvent::MouseButtonRelease)
            stop();
        return true;
    }

private:
    QWidget *m_window;
    bool m_active = false;
};

Form1::Form1(const Form1Options &options, QWidget *parent) : QMainWindow(parent)
{
    // A folder given in the options wins; an empty one means the program works it out. The
    // settings folder depends on m_programFolder, so this comes first.
    m_programFolder = options.programFolder.isEmpty() ? ProgramLocation::programFolder() : options.programFolder;
    const QString settingsFolder = options.settingsFolder.isEmpty()
        ? ProgramLocation::settingsFolder(m_programFolder, ProgramLocation::userConfigFolder())
        : options.settingsFolder;
    m_settingsPath = settingsFolder + QDir::separator() + QStringLiteral("app.ini");
    // Message boxes, volumes and program starter follow one pattern: an object passed in stays the
    // caller's and has to outlive the window, otherwise the window creates one and owns it. The
    // plain pointers are used from then on, whoever owns the object.
    if (options.messageBoxes) {
        m_messageBoxes = options.messageBoxes;
    } else {
        m_ownMessageBoxes = std::make_unique<ModalMessageBoxes>();
        m_messageBoxes = m_ownMessageBoxes.get();
    }
    if (options.volumes) {
        m_volumes = options.volumes;
    } else {
        m_ownVolumes = std::make_unique<SystemVolumes>();
        m_volumes = m_ownVolumes.get();
    }
    ProgramStarter *starter = options.starter;
    if (!starter) {
        m_ownStarter = std::make_unique<DesktopProgramStarter>();
        starter = m_ownStarter.get();
    }
    m_shell = std::make_unique<ShellCommands>(*starter, *this);
    m_inputBlocker = std::make_unique<InputBlocker>(this);
    m_clickSwallower = std::make_unique<ClickSwallower>(this);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Thumbwright"));
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(uiFont());
    // Message boxes and dialogs of this window get its font too.
    setAttribute(Qt::WA_WindowPropagation);

    buildMenus();
    buildControls();
    setTabOrderOfControls();

    // The lists start on the process's current drive and folder.
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    const QString currentDrive = m_volumes->rootOf(cwd);
    if (currentDrive.isEmpty() || !Drive1->setDrive(currentDrive))
        Drive1->setDrive(m_volumes->systemDrive());
    if (Dir1->setPath(cwd) != FolderList::OpenResult::Opened)
        Dir1->setPath(Drive1->drive());
    // The change handlers are not connected yet, so nothing has filled File1 so far and it has to
    // be done by hand.
    File1->setPath(Dir1->path());

    // Has to come before loadSettings(): a restored drive moves Dir1, and a restored folder
    // refills File1, only through these connections.
    connectHandlers();
    loadSettings();
    arrange();

    Drive1->setFocus(Qt::OtherFocusReason);
    // The window now takes its size from the layout, that is from the fixed client area and the
    // menu bar, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    centreOnScreen();
}

// Members such as m_list are destroyed before the base class deletes the child widgets. Without
// the delete here the list views would outlive the model they are attached to.
Form1::~Form1()
{
    // The views go before the list they show.
    delete takeCentralWidget();
}

// Only the actions are kept in members, since connectHandlers() needs them later; the menus belong
// to the menu bar.
void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto addMenu = [bar](const QString &name, const QString &title) {
        QMenu *menu = bar->addMenu(title);
        menu->setObjectName(name);
        return menu;
    };
    auto addItem = [](QMenu *menu, const QString &name, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setObjectName(name);
        return action;
    };
    QMenu *menuFile = addMenu(QStringLiteral("menuFile"), QStringLiteral("ファイル(&F)"));
    menuEnd = addItem(menuFile, QStringLiteral("menuEnd"), QStringLiteral("終了(&E)"));
    QMenu *menuEdit = addMenu(QStringLiteral("menuEdit"), QStringLiteral("表示(&V)"));
    menuIe = addItem(menuEdit, QStringLiteral("menuIe"), QStringLiteral("IEで確認(&O)"));
    menuSc = addItem(menuEdit, QStringLiteral("menuSc"), QStringLiteral("ソースの表示(&V)"));
    QMenu *menuHelp = addMenu(QStringLiteral("menuHelp"), QStringLiteral("ヘルプ(&H)"));
    menuVer = addItem(menuHelp, QStringLiteral("menuVer"), QStringLiteral("バージョン情報(&A)"));
}

// Creates every control that the tab order, the connections and the settings refer to, so it runs
// before them. Positions are pixels from the parent's corner: those inside Frame1 and Frame2 count
// from the group box, not from the window.
void Form1::buildControls()
{
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("client"));
    m_central->setFixedSize(ClientSize);
    setCentralWidget(m_central);
    QWidget *w = m_central;

    Drive1 = placed(new DriveList(*m_volumes, w), QStringLiteral("Drive1"), QRect(12, 12, 193, 20));
    Dir1 = placed(new FolderList(w), QStringLiteral("Dir1"), QRect(12, 36, 189, 132));
    File1 = placed(new FileList(w), QStringLiteral("File1"), QRect(12, 180, 189, 198));
    Command3 = placed(new QPushButton(QStringLiteral("一覧へ追加"), w), QStringLiteral("Command3"),
                      QRect(116, 384, 85, 25));

    Picture3 = placed(new PictureBox(true, w), QStringLiteral("Picture3"), PreviewPlace);
    Picture1 = placed(new PictureBox(false, w), QStringLiteral("Picture1"), QRect(276, 44, 69, 53));
    Picture2 = placed(new PictureBox(false, w), QStringLiteral("Picture2"), QRect(276, 120, 105, 97));
    // Read after placed() has set the geometry, because each surface starts from the size of its
    // box.
    m_pictures.picture1 = PictureSurface(Picture1->size(), Picture1->frameTerm());
    m_pictures.picture2 = PictureSurface(Picture2->size(), Picture2->frameTerm());
    m_pictures.picture3 = PictureSurface(Picture3->size(), Picture3->frameTerm());
    syncPictureBoxes();

    QLabel *listCaption = label(w, 4, QStringLiteral("( 一覧 )"), QRect(212, 164, 40, 12));
    listCaption->setAlignment(Qt::AlignCenter);
    List1 = placed(new ImageListView(w), QStringLiteral("List1"), QRect(208, 180, 197, 196));
    // List1 and List2 show two columns of the same model, the file name and the folder of each
    // entry.
    List1->setModel(&m_list);
    List1->setModelColumn(ImageList::FileNameColumn);
    // Has to follow setModel(), which gives the view a new selection model of its own. With the
    // one from m_list in place, the list itself knows which rows are selected in List1, as finding
    // the row to preview and removing entries require.
    List1->setSelectionModel(m_list.selectionModel());
    List2 = placed(new QListView(w), QStringLiteral("List2"), QRect(224, 208, 49, 52));
    List2->setModel(&m_list);
    List2->setModelColumn(ImageList::FolderColumn);
    Command1 = placed(new QPushButton(QStringLiteral("一覧から削除"), w), QStringLiteral("Command1"),
                      QRect(320, 384, 85, 25));

    Frame1 = placed(new QGroupBox(QStringLiteral("設定"), w), QStringLiteral("Frame1"), QRect(420, 6, 233, 337));
    QWidget *f = Frame1;
    label(f, 0, QStringLiteral("圧縮後の横幅"), QRect(20, 24, 72, 12));
    Text1 = placed(new QLineEdit(QStringLiteral("200"), f), QStringLiteral("Text1"), QRect(100, 20, 33, 21));
    label(f, 1, QStringLiteral("ピクセル"), QRect(140, 24, 49, 17));
    Check4 = placed(new QCheckBox(QStringLiteral("サイズを変更しない"), f), QStringLiteral("Check4"),
                    QRect(20, 44, 173, 17));
    label(f, 8, QStringLiteral("※縦幅は自動的に調整されます"), QRect(40, 68, 169, 17));
    label(f, 5, QStringLiteral("圧縮後の画質"), QRect(20, 92, 72, 12));
    Text3 = placed(new QLineEdit(QStringLiteral("50"), f), QStringLiteral("Text3"), QRect(100, 88, 33, 21));
    label(f, 7, QStringLiteral("入力範囲 ： 1～100"), QRect(68, 116, 109, 13));
    label(f, 6, QStringLiteral("※大きいほど高画質かつ低圧縮率"), QRect(40, 136, 175, 12));
    Check3 = placed(new QCheckBox(QStringLiteral("プログレッシブ保存"), f), QStringLiteral("Check3"),
                    QRect(20, 156, 149, 17));
    Frame2 = placed(new QGroupBox(QStringLiteral("Web閲覧HTML用"), f), QStringLiteral("Frame2"),
                    QRect(20, 180, 201, 77));
    Check2 = placed(new QCheckBox(QStringLiteral("HTMLファイルを作成する"), Frame2), QStringLiteral("Check2"),
                    QRect(20, 24, 149, 17));
    Check2->setChecked(true);
    Check1 = placed(new QCheckBox(QStringLiteral("Web用に元画像をコピーする"), Frame2), QStringLiteral("Check1"),
                    QRect(20, 48, 173, 17));
    Check1->setChecked(true);
    label(f, 3, QStringLiteral("保存先"), QRect(20, 266, 36, 12));
    Command4 = placed(new QPushButton(QStringLiteral("変更"), f), QStringLiteral("Command4"), QRect(60, 264, 37, 17));
    Text2 = placed(new QLineEdit(f), QStringLiteral("Text2"), QRect(20, 288, 201, 18));
    label(f, 9, QStringLiteral("（存在しない場合は作成します）"), QRect(20, 312, 159, 12));

    Command2 = placed(new QPushButton(QStringLiteral("作成"), w), QStringLiteral("Command2"), QRect(568, 350, 85, 25));
    Command5 = placed(new QPushButton(QStringLiteral("保存先を開く"), w), QStringLiteral("Command5"),
                      QRect(568, 384, 85, 25));

    // Only a first place for the bar; showProgressBar() moves it over its panel before showing it.
    ProgressBar1 = placed(new QProgressBar(w), QStringLiteral("ProgressBar1"), QRect(116, 417, 109, 17));
    ProgressBar1->setTextVisible(false);
    // Starts at 438 - 26 = 412 and so covers the lowest 26 pixels of the client area over its
    // whole width.
    StatusBar1 = placed(new PanelStatusBar(w), QStringLiteral("StatusBar1"),
                        QRect(0, ClientSize.height() - 26, ClientSize.width(), 26));
    StatusBar1->addPanel(QString(), DesignPanelWidth);
    // The bar lies over the status bar when a run shows it.
    ProgressBar1->raise();
}

void Form1::setTabOrderOfControls()
{
    const QList<QWidget *> order = {Drive1,  Dir1,     File1,    Command3, List1,    Command1, Text1,
                                    Text3,   Check3,   Command4, Text2,    Command2, Command5, Picture1,
                                    Picture2, Picture3, List2,   Check1,   Check2,   Check4};
    // setTabOrder() links just two widgets, so the chain is made of overlapping pairs taken in
    // order: Drive1 to Dir1, then Dir1 to File1, and so on. The 20 controls need 19 calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

void Form1::connectHandlers()
{
    connect(Drive1, &DriveList::driveChanged, this, &Form1::onDrive1Changed);
    connect(Dir1, &FolderList::pathChanged, this, &Form1::onDir1Changed);
    connect(Dir1, &FolderList::openFailed, this, &Form1::onDir1OpenFailed);
    connect(File1, &FileList::fileClicked, this, &Form1::onFile1Clicked);
    connect(File1, &FileList::fileDoubleClicked, this, &Form1::onFile1DoubleClicked);
    connect(Command3, &QPushButton::clicked, this, &Form1::onCommand3Clicked);
    connect(List1, &ImageListView::listClicked, this, &Form1::onList1Clicked);
    connect(List1, &ImageListView::filesDropped, this, &Form1::onList1FilesDropped);
    connect(Command1, &QPushButton::clicked, this, &Form1::onCommand1Clicked);
    connect(Check4, &QCheckBox::toggled, this, &Form1::onCheck4Toggled);
    connect(Command2, &QPushButton::clicked, this, &Form1::onCommand2Clicked);
    connect(Command4, &QPushButton::clicked, this, &Form1::onCommand4Clicked);
    connect(Command5, &QPushButton::clicked, this, &Form1::onCommand5Clicked);
    // Goes through closeEvent(), so leaving by the menu saves the settings and is refused during a
    // run like any other close.
    connect(menuEnd, &QAction::triggered, this, &QWidget::close);
    connect(menuIe, &QAction::triggered, this, &Form1::onMenuIe);
    connect(menuSc, &QAction::triggered, this, &Form1::onMenuSc);
    connect(menuVer, &QAction::triggered, this, &Form1::onMenuVer);
    // A filter is used because the reason for losing the focus matters, and only the focus event
    // carries it.
    Text3->installEventFilter(this);
}

void Form1::loadSettings()
{
    std::optional<QList<SettingsLine>> lines;
    try {
        lines = readSettingsFile(m_settingsPath);
    } catch (const Failure &failure) {
        // A file that is there but cannot be read: say why the settings are not back.
        showError(*this, Texts::failureMessage(failure.description(), failure.number(), failure.source()));
    }
    // Runs after a failed read too. In that case lines holds no value, and the default destination
    // is passed along as always.
    applySettings(lines, ProgramLocation::defaultDestination(m_programFolder), *this);
}

void Form1::arrange()
{
    Picture1->hide();
    Picture2->hide();
    Picture3->show();
    // Picture1 and Picture2 stay hidden but their surfaces are still in use, so the size set here
    // is copied into the boxes by syncPictureBoxes().
    m_pictures.picture2.setOuterHeight(150);
    m_pictures.picture2.setOuterWidth(200);
    syncPictureBoxes();
    List2->hide();
    ProgressBar1->hide();
    StatusBar1->addPanel(ProgressPanelKey, m_central->width());
    StatusBar1->update();
}

void Form1::centreOnScreen()
{
    if (const QScreen *where = screen()) {
        const QRect area = where->availableGeometry();
        // The middle of the free screen area less half the window: in an area of 1920 by 1040 at
        // the origin, a window of 664 by 480 goes to 959 - 332 = 627 and 519 - 240 = 279.
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

// --- settings ---

void Form1::applyDrive(const QString &value)
{
    // setDrive() only answers false for an unknown root. The exception carries the number for
    // which lineFailed() has a message.
    if (!Drive1->setDrive(value))
        throw Failure::forFile(DeviceUnavailable, value);
}

void Form1::applyFolder(const QString &value)
{
    // Throws when the folder is missing, cannot be listed or lies on a drive that is not ready.
    openFolder(value);
}

void Form1::applyWidth(const QString &value)
{
    Text1->setText(value);
}

void Form1::applyQuality(const QString &value)
{
    Text3->setText(value);
}

void Form1::applyDestination(const QString &value)
{
    Text2->setText(value);
}

void Form1::lineFailed(const SettingsLine &, int failureNumber)
{
    // Only a drive that is not ready is reported. Another failure, such as a saved folder that no
    // longer exists, is passed over without a box. Either way the system drive is selected, which
    // changes nothing if it is already shown.
    if (failureNumber == DeviceUnavailable)
        showError(*this, Texts::DriveNotReady);
    fallBackToSystemDrive();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // keepPainting() and message boxes let events through during a run, so a close can arrive
    // while the run is still using this window further up the call stack.
    if (m_running) {
        event->ignore();
        return;
    }
    // The texts are stored as typed, without checking the width or the quality.
    const StoredSettings settings{Drive1->drive(), Dir1->path(), Text1->text(), Text3->text(), Text2->text()};
    // The window still closes; the user must know the settings were not kept.
    const auto notSaved = [this](const Failure &failure) {
        showError(*this, Texts::SettingsNotSaved + Texts::CRLF
                             + Texts::failureMessage(failure.description(), failure.number(), failure.source()));
    };
    try {
        writeSettingsFile(m_settingsPath, settings);
    } catch (const Failure &failure) {
        notSaved(failure);
    } catch (const std::bad_alloc &) {
        // Turned into a Failure so that running out of memory is reported in the same form as a
        // write error.
        notSaved(Failure(OutOfMemory, Failure::standardDescription(OutOfMemory)));
    }
    event->accept();
}

// --- file browser ---

void Form1::openFolder(const QString &folder)
{
    openFolderOnVolume(*Dir1, *m_volumes, folder);
}

void Form1::fallBackToSystemDrive()
{
    // A change of drive moves the folder list there, through the change handler.
    Drive1->setDrive(m_volumes->systemDrive());
}

void Form1::onDrive1Changed(const QString &root)
{
    // The fallback to the system drive emits driveChanged again, so this handler can run nested
    // inside itself. It ends there: if the system drive fails as well, setDrive() finds it already
    // selected and no further signal follows.
    followDriveChange(*Drive1, *Dir1, *m_volumes, root, [this] { showError(*this, Texts::DriveNotReady); });
}

void Form1::onDir1Changed(const QString &path)
{
    File1->setPath(path);
}

void Form1::onDir1OpenFailed(const QString &path)
{
    // Dir1 still shows the folder it had, so a line in the status bar is enough.
    setStatusText(QStringLiteral("フォルダを開けません：%1").arg(path));
}

void Form1::onFile1Clicked()
{
    m_currentFileName = File1->fileName();
    m_currentFolder = withSeparator(File1->path());
    // Another kind of file leaves the preview as it was, without a message; onFile1DoubleClicked()
    // does give one.
    if (!IsAcceptedImageName(m_currentFileName))
        return;
    previewFile(m_currentFolder + m_currentFileName);
}

void Form1::onFile1DoubleClicked()
{
    m_currentFileName = File1->fileName();
    m_currentFolder = withSeparator(File1->path());
    if (!IsAcceptedImageName(m_currentFileName)) {
        showError(*this, Texts::singleRefusalMessage());
        return;
    }
    // Each way of adding goes through the same steps: one ImageListAddition, add() for each file,
    // then finish() once with the window as its argument.
    ImageListAddition addition(m_list);
    addition.add(m_currentFileName, m_currentFolder);
    addition.finish(*this);
}

void Form1::onCommand3Clicked()
{
    // This asks for the current row, not for a selection. With a current row but nothing selected,
    // the loop below adds nothing and finish() is still called.
    if (File1->fileName().isEmpty()) {
        showError(*this, Texts::NothingToAdd);
        return;
    }
    ImageListAddition addition(m_list);
    for (int row = 0; row < File1->count(); ++row) {
        if (!File1->isRowSelected(row))
            continue;
        m_currentFileName = File1->fileNameAt(row);
        m_currentFolder = withSeparator(File1->path());
        addition.add(m_currentFileName, m_currentFolder);
    }
    addition.finish(*this);
}

void Form1::onList1Clicked()
{
    // Without this, row 0 would be read from an empty list.
    if (m_list.count() == 0)
        return;
    // When no entry is selected, the first one is previewed.
    const int row = m_list.FindLastSelected().value_or(0);
    previewFile(m_list.at(row).filePath());
}

void Form1::onList1FilesDropped(const QStringList &paths)
{
    const QString sep = QDir::separator();
    ImageListAddition addition(m_list);
    for (const QString &path : paths) {
        // Splits at the last separator: "/srv/photos/a.jpg" is cut at 11 into "a.jpg" and
        // "/srv/photos/". For "/a.jpg" the cut is at 0, the left part is empty and withSeparator()
        // makes it "/" again. A path with no separator has no folder and is skipped.
        const qsizetype cut = path.lastIndexOf(sep);
        if (cut < 0)
            continue;
        m_currentFileName = path.mid(cut + 1);
        m_currentFolder = withSeparator(path.left(cut));
        addition.add(m_currentFileName, m_currentFolder);
    }
    addition.finish(*this);
}

void Form1::onCommand1Clicked()
{
    // When false comes back the preview stays. Otherwise it is emptied, whichever picture it
    // showed, as that may belong to an entry now gone.
    if (!m_list.RemoveSelectedEntries(*this))
        return;
    m_pictures.picture3.clear();
    showPreview(m_pictures.picture3);
}

void Form1::previewFile(const QString &path)
{
    // A picture that cannot be shown clears the preview; the status bar says why, no box.
    auto failed = [this](const QString &why) {
        m_pictures.picture3.clear();
        showPreview(m_pictures.picture3);
        setStatusText(QStringLiteral("プレビューを表示できません：%1").arg(why));
        // Has to follow setStatusText(), which resets this flag.
        m_previewFailureShown = true;
    };
    try {
        const SourceImage source = SourceImage::open(path);
        // Work on a copy, so a picture that cannot be shown leaves the surfaces as they were.
        PictureSet pictures = m_pictures;
        // An exception here leaves m_pictures untouched, as only the copy has been worked on. Once
        // everything has loaded, the move below replaces all the surfaces together.
        loadPictures(pictures, source, 0, Check4->isChecked(), Text1->text());
        m_pictures = std::move(pictures);
        showPreview(m_pictures.picture3);
        // Removes only a message left by an earlier failed preview; any other status text stays.
        if (m_previewFailureShown)
            setStatusText(QString());
    } catch (const Failure &failure) {
        failed(failure.description());
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, so that the user gets the program's own
        // wording instead of what().
        failed(Failure::standardDescription(OutOfMemory));
    } catch (const std::exception &e) {
        failed(QString::fromLocal8Bit(e.what()));
    }
}

void Form1::syncPictureBoxes()
{
    Picture1->setSurface(m_pictures.picture1);
    Picture2->setSurface(m_pictures.picture2);
    showPicture3(m_pictures.picture3);
}

void Form1::showPicture3(const PictureSurface &picture3)
{
    Picture3->setSurface(picture3);
    // A preview fitted into the designed place sits in its middle; a wider one keeps the corner.
    const QSize outer = Picture3->size();
    // The size is read after setSurface(), which may have changed it. A box 40 pixels narrower and
    // 20 pixels lower than the place moves 20 to the right and 10 down. If either side is too
    // long, the box starts at the top left corner.
    QPoint at = PreviewPlace.topLeft();
    if (outer.width() <= PreviewPlace.width() && outer.height() <= PreviewPlace.height())
        at += QPoint((PreviewPlace.width() - outer.width()) / 2, (PreviewPlace.height() - outer.height()) / 2);
    Picture3->move(at);
}

// --- settings box handlers ---

void Form1::onCheck4Toggled(bool checked)
{
    // Emptied both ways: after the check is taken off again, the width has to be typed anew.
    Text1->clear();
    if (checked) {
        QPalette palette = Text1->palette();
        // The button colour behind the text makes the box look switched off.
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        Text1->setPalette(palette);
    } else {
        // Back on the theme's own colours, whatever they are by now.
        Text1->setPalette(QPalette());
    }
    Text1->setEnabled(!checked);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only watched. It goes on to the base class, so Text3 still handles its own loss
    // of focus.
    if (watched == Text3 && event->type() == QEvent::FocusOut)
        onText3LostFocus(static_cast<QFocusEvent *>(event)->reason());
    return QMainWindow::eventFilter(watched, event);
}

void Form1::onText3LostFocus(Qt::FocusReason reason)
{
    // A message box, another window or a menu taking the focus is not leaving the box.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason)
        return;
    // The check's own message box and its return of the focus must not start it again; a run
    // checks the quality itself.
    if (m_running || m_checkingText3 || m_text3CheckPending)
        return;
    // Allows one queued check at a time. checkText3() clears the flag, and so does the start of a
    // run, which makes the queued call do nothing. The click is swallowed only when
    // qualityRefusal() has something to say about the text; after an acceptable value it acts
    // normally.
    m_text3CheckPending = true;
    // Leaving by mouse must do what leaving by Tab does: the message, the focus back, and
    // nothing else, so the rest of the click that left a bad value is not carried out.
    if (reason == Qt::MouseFocusReason && !qualityRefusal(Text3->text()).isEmpty())
        m_clickSwallower->start();
    // The check shows a modal box; opened inside the focus change it would leave the click
    // that moved the focus half delivered.
    QMetaObject::invokeMethod(this, [this] { checkText3(); }, Qt::QueuedConnection);
}

void Form1::checkText3()
{
    // A release let go of while the box was open never reaches the window.
    const auto clickEnded = qScopeGuard([this] {
        // This runs on every way out of the function. If a button is still held down, the
        // swallower stays on and ends itself at the release.
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            m_clickSwallower->stop();
    });
    // A run started after the check was queued has cleared the flag.
    if (!m_text3CheckPending)
        return;
    m_text3CheckPending = false;
    if (m_running)
        return;
    // Set for as long as NmChk3() works, its message box included, so that focus moving in the
    // meantime does not queue another check in onText3LostFocus().
    m_checkingText3 = true;
    NmChk3(Text3->text(), *this);
    m_checkingText3 = false;
}

// --- the run ---

void Form1::onCommand2Clicked()
{
    // Events are processed during a run, so this guards against starting a second one inside the
    // first.
    if (m_running)
        return;
    m_running = true;
    // Cancels a check queued when the click on this button took the focus from Text3.
    m_text3CheckPending = false;
    // keepPainting() holds input back, but the event loop of a message box opened by the run does
    // not. This filter drops what that loop would deliver to the main window.
    qApp->installEventFilter(m_inputBlocker.get());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor undoes the cursor, the filter and the flag even if the run ends in an
    // exception; otherwise the window would stay blocked and refuse to close.
    struct RunEnd {
        Form1 *form;
        ~RunEnd()
        {
            QApplication::restoreOverrideCursor();
            qApp->removeEventFilter(form->m_inputBlocker.get());
            form->m_running = false;
        }
    } runEnd{this};

    // Taken once before the run starts, so the run works with one fixed set of values whatever the
    // controls hold later.
    const RunInputs inputs{.text1 = Text1->text(),
                           .text2 = Text2->text(),
                           .text3 = Text3->text(),
                           .check1 = Check1->isChecked(),
                           .check2 = Check2->isChecked(),
                           .check3 = Check3->isChecked(),
                           .check4 = Check4->isChecked(),
                           .programFolder = ProgramLocation::styleSheetFolder(m_programFolder)};
    ConversionRun(m_list, m_pictures, m_destinationRoot, *this).RunConversion(inputs);
    // Brings the boxes in line with the surfaces as the run leaves them.
    syncPictureBoxes();
}

// Does nothing outside a run, where the ordinary event loop paints. Input events are not thrown
// away by the flag; they wait for a later round of event processing.
void Form1::keepPainting()
{
    // The run works inside the click handler: let the window paint, but take no input.
    if (m_running)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Form1::showMessage(MessageIcon icon, const QString &caption, const QString &text)
{
    // What the box speaks of (entries just added, the run so far) is on screen behind it: a
    // handler's changes would otherwise be painted only once the box is closed.
    repaint();
    // Override cursors form a stack. Taking the wait cursor off for the box and putting it back
    // leaves one entry, the one removed at the end of the run. The local copy keeps the two steps
    // paired.
    const bool busy = m_running;
    if (busy)
        QApplication::restoreOverrideCursor();
    m_messageBoxes->show(this, icon, caption, text);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void Form1::focusControl(FocusTarget target)
{
    switch (target) {
    case FocusTarget::Text1: Text1->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::Text2: Text2->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::Text3: Text3->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::List1: List1->setFocus(Qt::OtherFocusReason); break;
    }
}

void Form1::showPreview(const PictureSurface &picture3)
{
    // Picture1 and Picture2 come from m_pictures, but the preview comes from the argument, so a
    // caller can show a surface that is not stored there.
    Picture1->setSurface(m_pictures.picture1);
    Picture2->setSurface(m_pictures.picture2);
    showPicture3(picture3);
    keepPainting();
}

void Form1::showProgressBar(int minimum, int maximum)
{
    // The panel's rectangle counts from the status bar's corner, while ProgressBar1 is placed in
    // the client area. With the status bar at (0, 412), a panel at (98, 2) becomes (98, 414).
    const QRect panel = StatusBar1->panelRect(ProgressPanelKey).translated(StatusBar1->pos());
    ProgressBar1->setGeometry(progressBarGeometry(StatusBar1->geometry(), panel));
    ProgressBar1->raise();
    ProgressBar1->setRange(minimum, maximum);
    ProgressBar1->show();
}

void Form1::setProgressValue(int value)
{
    // A run keeps the event loop waiting, so the new value is painted by processing events here.
    ProgressBar1->setValue(value);
    keepPainting();
}

void Form1::waitingForEntries()
{
    keepPainting();
}

void Form1::hideProgressBar()
{
    ProgressBar1->hide();
}

void Form1::setStatusText(const QString &text)
{
    // A new text replaces whatever a failed preview had left, so the flag is dropped with it;
    // previewFile() sets it again after writing its own message.
    StatusBar1->setSimpleText(text);
    m_previewFailureShown = false;
}

// --- destination dialog, menu and shell commands ---

void Form1::onCommand4Clicked()
{
    // A dialog that returns nothing leaves the text as it is.
    if (const auto folder = Form3::chooseDestination(this, m_module1, Text2->text(),
                                                     ProgramLocation::defaultDestination(m_programFolder), *m_volumes,
                                                     *m_messageBoxes))
        Text2->setText(*folder);
}

void Form1::onCommand5Clicked()
{
    m_shell->openThumbnailFolder(Text2->text());
}

void Form1::onMenuIe()
{
    // Both the destination typed now and m_destinationRoot, which the run is also given, are
    // handed over, here and in onMenuSc().
    m_shell->openPageInBrowser(Text2->text(), m_destinationRoot);
}

void Form1::onMenuSc()
{
    m_shell->openPageInEditor(Text2->text(), m_destinationRoot);
}

void Form1::onMenuVer()
{
    frmVer::showAbout(this, *m_shell);
}
