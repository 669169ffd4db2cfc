#include "ui/MainWindow.h"

#include "core/BackgroundRun.h"
#include "core/EntryWork.h"
#include "core/Failure.h"
#include "core/ImageNames.h"
#include "core/PreviewLoader.h"
#include "core/ShellCommands.h"
#include "core/SourceImage.h"
#include "platform/NativeNames.h"
#include "platform/ProgramLocation.h"
#include "platform/Volumes.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/ClickSwallower.h"
#include "ui/DestinationDialog.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/FolderList.h"
#include "ui/FolderNavigation.h"
#include "ui/ImageListView.h"
#include "ui/MessageBoxes.h"
#include "ui/PanelStatusBar.h"
#include "ui/PictureBox.h"
#include "ui/UiFont.h"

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
#include <utility>

namespace {

const QString ProgressPanelKey = QStringLiteral("Progress");
// The preview box's designed place in the window.
constexpr QRect PreviewPlace(QPoint(212, 12), PreviewBoxSize);
// The client area below the menu bar, in pixels.
constexpr QSize ClientSize(664, 438);
constexpr int DesignPanelWidth = 96;

// A folder taken from the file list or a dropped path ends with the separator.
QString withSeparator(const QString &folder)
{
    const QString sep = QDir::separator();
    return folder.endsWith(sep) ? folder : folder + sep;
}

template <class Widget>
Widget *placed(Widget *widget, const QString &name, const QRect &place)
{
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

QLabel *label(QWidget *parent, int index, const QString &text, const QRect &place)
{
    return placed(new QLabel(text, parent), QStringLiteral("Label1_%1").arg(index), place);
}

} // namespace

MainWindow::MainWindow(const MainWindowServices &services, QWidget *parent)
    : QMainWindow(parent), m_programFolder(services.programFolder),
      m_settingsPath(services.settingsFolder + QDir::separator() + QStringLiteral("app.ini")),
      m_previousSettingsPath(services.previousSettingsFile),
      m_messageBoxes(services.messageBoxes), m_volumes(services.volumes),
      m_destinationFiles(services.destinationFiles)
{
    m_shell = std::make_unique<ShellCommands>(services.starter, *this);
    m_clickSwallower = std::make_unique<ClickSwallower>(this);
    m_previewLoader = std::make_unique<PreviewLoader>();
    connect(m_previewLoader.get(), &PreviewLoader::drawn, this, &MainWindow::onPreviewDrawn);
    connect(m_previewLoader.get(), &PreviewLoader::failed, this, &MainWindow::onPreviewFailed);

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

    startOnCurrentFolder(*m_driveList, *m_folderList, m_volumes);
    m_fileList->setPath(m_folderList->path());

    connectHandlers();
    loadSettings();
    arrange();

    m_driveList->setFocus(Qt::OtherFocusReason);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    centreOnScreen();
}

MainWindow::~MainWindow()
{
    // A run still going on ends first: it reports to the controls below; so does a preview.
    m_run.reset();
    m_previewLoader.reset();
    // The views go before the list they show.
    delete takeCentralWidget();
}

void MainWindow::buildMenus()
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
    QMenu *fileMenu = addMenu(QStringLiteral("menuFile"), QStringLiteral("ファイル(&F)"));
    m_endAction = addItem(fileMenu, QStringLiteral("menuEnd"), QStringLiteral("終了(&E)"));
    QMenu *viewMenu = addMenu(QStringLiteral("menuEdit"), QStringLiteral("表示(&V)"));
    m_viewInBrowserAction = addItem(viewMenu, QStringLiteral("menuIe"), QStringLiteral("IEで確認(&O)"));
    m_viewSourceAction = addItem(viewMenu, QStringLiteral("menuSc"), QStringLiteral("ソースの表示(&V)"));
    QMenu *helpMenu = addMenu(QStringLiteral("menuHelp"), QStringLiteral("ヘルプ(&H)"));
    m_aboutAction = addItem(helpMenu, QStringLiteral("menuVer"), QStringLiteral("バージョン情報(&A)"));
}

void MainWindow::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setFixedSize(ClientSize);
    setCentralWidget(m_client);
    QWidget *w = m_client;

    m_driveList = placed(new DriveList(m_volumes, w), QStringLiteral("Drive1"), QRect(12, 12, 193, 20));
    m_folderList = placed(new FolderList(w), QStringLiteral("Dir1"), QRect(12, 36, 189, 132));
    m_fileList = placed(new FileList(w), QStringLiteral("File1"), QRect(12, 180, 189, 198));
    m_addButton = placed(new QPushButton(QStringLiteral("一覧へ追加"), w), QStringLiteral("Command3"),
                         QRect(116, 384, 85, 25));

    m_previewPicture = placed(new PictureBox(true, w), QStringLiteral("Picture3"), PreviewPlace);
    m_sourcePicture = placed(new PictureBox(false, w), QStringLiteral("Picture1"), QRect(276, 44, 69, 53));
    m_workingPicture = placed(new PictureBox(false, w), QStringLiteral("Picture2"), QRect(276, 120, 105, 97));
    m_pictures = startPictures();
    syncPictureBoxes();

    QLabel *listCaption = label(w, 4, QStringLiteral("( 一覧 )"), QRect(212, 164, 40, 12));
    listCaption->setAlignment(Qt::AlignCenter);
    m_imageList = placed(new ImageListView(w), QStringLiteral("List1"), QRect(208, 180, 197, 196));
    m_imageList->setModel(&m_entries);
    m_imageList->setModelColumn(ImageList::FileNameColumn);
    m_imageList->setSelectionModel(m_entries.selectionModel());
    m_folderColumn = placed(new QListView(w), QStringLiteral("List2"), QRect(224, 208, 49, 52));
    m_folderColumn->setModel(&m_entries);
    m_folderColumn->setModelColumn(ImageList::FolderColumn);
    m_removeButton = placed(new QPushButton(QStringLiteral("一覧から削除"), w), QStringLiteral("Command1"),
                            QRect(320, 384, 85, 25));

    m_settingsFrame = placed(new QGroupBox(QStringLiteral("設定"), w), QStringLiteral("Frame1"),
                             QRect(420, 6, 233, 337));
    QWidget *f = m_settingsFrame;
    QLabel *widthLabel = label(f, 0, QStringLiteral("圧縮後の横幅"), QRect(20, 24, 72, 12));
    m_widthEdit = placed(new QLineEdit(QStringLiteral("200"), f), QStringLiteral("Text1"), QRect(100, 20, 33, 21));
    QLabel *pixelsLabel = label(f, 1, QStringLiteral("ピクセル"), QRect(140, 24, 49, 17));
    m_keepSizeCheck = placed(new QCheckBox(QStringLiteral("サイズを変更しない"), f), QStringLiteral("Check4"),
                             QRect(20, 44, 173, 17));
    label(f, 8, QStringLiteral("※縦幅は自動的に調整されます"), QRect(40, 68, 169, 17));
    QLabel *qualityLabel = label(f, 5, QStringLiteral("圧縮後の画質"), QRect(20, 92, 72, 12));
    m_qualityEdit = placed(new QLineEdit(QStringLiteral("50"), f), QStringLiteral("Text3"), QRect(100, 88, 33, 21));
    QLabel *rangeLabel = label(f, 7, QStringLiteral("入力範囲 ： 1～100"), QRect(68, 116, 109, 13));
    label(f, 6, QStringLiteral("※大きいほど高画質かつ低圧縮率"), QRect(40, 136, 175, 12));
    m_progressiveCheck = placed(new QCheckBox(QStringLiteral("プログレッシブ保存"), f), QStringLiteral("Check3"),
                                QRect(20, 156, 149, 17));
    m_webPageFrame = placed(new QGroupBox(QStringLiteral("Web閲覧HTML用"), f), QStringLiteral("Frame2"),
                            QRect(20, 180, 201, 77));
    m_writePageCheck = placed(new QCheckBox(QStringLiteral("HTMLファイルを作成する"), m_webPageFrame),
                              QStringLiteral("Check2"), QRect(20, 24, 149, 17));
    m_writePageCheck->setChecked(true);
    m_copyOriginalsCheck = placed(new QCheckBox(QStringLiteral("Web用に元画像をコピーする"), m_webPageFrame),
                                  QStringLiteral("Check1"), QRect(20, 48, 173, 17));
    m_copyOriginalsCheck->setChecked(true);
    QLabel *destinationLabel = label(f, 3, QStringLiteral("保存先"), QRect(20, 266, 36, 12));
    m_changeButton = placed(new QPushButton(QStringLiteral("変更"), f), QStringLiteral("Command4"),
                            QRect(60, 264, 37, 17));
    m_destinationEdit = placed(new QLineEdit(f), QStringLiteral("Text2"), QRect(20, 288, 201, 18));
    QLabel *createdLabel = label(f, 9, QStringLiteral("（存在しない場合は作成します）"), QRect(20, 312, 159, 12));

    m_createButton = placed(new QPushButton(QStringLiteral("作成"), w), QStringLiteral("Command2"),
                            QRect(568, 350, 85, 25));
    m_openDestinationButton = placed(new QPushButton(QStringLiteral("保存先を開く"), w), QStringLiteral("Command5"),
                                     QRect(568, 384, 85, 25));

    m_progressBar = placed(new QProgressBar(w), QStringLiteral("ProgressBar1"), QRect(116, 417, 109, 17));
    m_progressBar->setTextVisible(false);
    m_statusBar = placed(new PanelStatusBar(w), QStringLiteral("StatusBar1"),
                         QRect(0, ClientSize.height() - 26, ClientSize.width(), 26));
    m_statusBar->addPanel(QString(), DesignPanelWidth);
    // The bar lies over the status bar when a run shows it.
    m_progressBar->raise();

    // A screen reader names each box by the caption beside it and reads the note that goes
    // with it; what has no caption gets a name of its own (the browser's lists name themselves).
    widthLabel->setBuddy(m_widthEdit);
    m_widthEdit->setAccessibleDescription(pixelsLabel->text());
    qualityLabel->setBuddy(m_qualityEdit);
    m_qualityEdit->setAccessibleDescription(rangeLabel->text());
    destinationLabel->setBuddy(m_destinationEdit);
    m_destinationEdit->setAccessibleDescription(createdLabel->text());
    m_imageList->setAccessibleName(Texts::ImageListName);
    m_previewPicture->setAccessibleName(Texts::PreviewName);

    // Enter and Return press the focused button, as Space does; outside a dialog only an
    // auto-default button takes them.
    for (QPushButton *button : m_client->findChildren<QPushButton *>())
        button->setAutoDefault(true);
}

void MainWindow::setTabOrderOfControls()
{
    const QList<QWidget *> order = {m_driveList, m_folderList, m_fileList, m_addButton, m_imageList,
                                    m_removeButton, m_widthEdit, m_qualityEdit, m_progressiveCheck,
                                    m_changeButton, m_destinationEdit, m_createButton, m_openDestinationButton,
                                    m_sourcePicture, m_workingPicture, m_previewPicture, m_folderColumn,
                                    m_copyOriginalsCheck, m_writePageCheck, m_keepSizeCheck};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

void MainWindow::connectHandlers()
{
    connect(m_driveList, &DriveList::driveChanged, this, &MainWindow::onDriveChanged);
    connect(m_folderList, &FolderList::pathChanged, this, &MainWindow::onFolderChanged);
    connect(m_folderList, &FolderList::openFailed, this, &MainWindow::onFolderOpenFailed);
    connect(m_fileList, &FileList::fileClicked, this, &MainWindow::onFileClicked);
    connect(m_fileList, &FileList::fileDoubleClicked, this, &MainWindow::onFileDoubleClicked);
    connect(m_addButton, &QPushButton::clicked, this, &MainWindow::onAddClicked);
    connect(m_imageList, &ImageListView::listClicked, this, &MainWindow::onImageListClicked);
    connect(m_imageList, &ImageListView::filesDropped, this, &MainWindow::onFilesDropped);
    // The order is the user's; the preview follows the selection to where it went.
    const auto reordered = [this](auto change) {
        return [this, change](auto... arguments) {
            change(arguments...);
            onImageListClicked();
        };
    };
    connect(m_imageList, &ImageListView::selectedRowsDropped, this,
            reordered([this](int row) { m_entries.moveSelectedTo(row); }));
    connect(m_imageList, &ImageListView::moveSelectedRequested, this,
            reordered([this](int step) { m_entries.moveSelected(step); }));
    connect(m_imageList, &ImageListView::sortByNameRequested, this, reordered([this] { m_entries.sortByName(); }));
    connect(m_imageList, &ImageListView::sortByShootingTimeRequested, this, reordered([this] {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                m_entries.sortByShootingTime();
                QApplication::restoreOverrideCursor();
            }));
    connect(m_removeButton, &QPushButton::clicked, this, &MainWindow::onRemoveClicked);
    connect(m_keepSizeCheck, &QCheckBox::toggled, this, &MainWindow::onKeepSizeToggled);
    connect(m_createButton, &QPushButton::clicked, this, &MainWindow::onCreateClicked);
    connect(m_changeButton, &QPushButton::clicked, this, &MainWindow::onChangeDestinationClicked);
    connect(m_openDestinationButton, &QPushButton::clicked, this, &MainWindow::onOpenDestinationClicked);
    connect(m_endAction, &QAction::triggered, this, &QWidget::close);
    connect(m_viewInBrowserAction, &QAction::triggered, this, &MainWindow::onViewPageInBrowser);
    connect(m_viewSourceAction, &QAction::triggered, this, &MainWindow::onViewPageSource);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::onShowAbout);
    m_qualityEdit->installEventFilter(this);
}

void MainWindow::loadSettings()
{
    std::optional<QList<SettingsLine>> lines;
    try {
        lines = readSettingsFile(m_settingsPath);
        // The next close writes them to their own place, which is read from then on.
        if (!lines && !m_previousSettingsPath.isEmpty())
            lines = readSettingsFile(m_previousSettingsPath);
    } catch (const Failure &failure) {
        // A file that is there but cannot be read: say why the settings are not back.
        showError(*this, Texts::failureMessage(failure.description(), failure.number(), failure.source()));
    }
    applySettings(lines, ProgramLocation::defaultDestination(m_programFolder), *this);
}

void MainWindow::arrange()
{
    m_sourcePicture->hide();
    m_workingPicture->hide();
    m_previewPicture->show();
    syncPictureBoxes(); // the working surface is 200 x 150 from the start (startPictures)
    m_folderColumn->hide();
    m_progressBar->hide();
    m_statusBar->addPanel(ProgressPanelKey, m_client->width());
    m_statusBar->update();
}

void MainWindow::centreOnScreen()
{
    if (const QScreen *where = screen()) {
        const QRect area = where->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

// --- settings ---

void MainWindow::applyDrive(const QString &value)
{
    if (!m_driveList->setDrive(value))
        throw Failure::forFile(DeviceUnavailable, value);
}

void MainWindow::applyFolder(const QString &value)
{
    openFolder(value);
}

void MainWindow::applyWidth(const QString &value)
{
    m_widthEdit->setText(value);
}

void MainWindow::applyQuality(const QString &value)
{
    m_qualityEdit->setText(value);
}

void MainWindow::applyDestination(const QString &value)
{
    showDestination(value);
}

void MainWindow::showDestination(const QString &path)
{
    m_destinationPath = path;
    m_destinationEdit->setText(NativeNames::shownPath(path));
}

QString MainWindow::destinationPath() const
{
    const QString text = m_destinationEdit->text();
    return text == NativeNames::shownPath(m_destinationPath) ? m_destinationPath : text;
}

void MainWindow::lineFailed(const SettingsLine &, int failureNumber)
{
    if (failureNumber == DeviceUnavailable)
        showError(*this, Texts::DriveNotReady);
    fallBackToSystemDrive();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    const StoredSettings settings{m_driveList->drive(), m_folderList->path(), m_widthEdit->text(),
                                  m_qualityEdit->text(), destinationPath()};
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
        notSaved(Failure(OutOfMemory, Failure::standardDescription(OutOfMemory)));
    }
    // A preview still being drawn has nowhere to go.
    m_previewLoader->cancel();
    event->accept();
}

// --- file browser ---

void MainWindow::openFolder(const QString &folder)
{
    openFolderOnVolume(*m_folderList, m_volumes, folder);
}

void MainWindow::fallBackToSystemDrive()
{
    // A change of drive moves the folder list there, through the change handler.
    m_driveList->setDrive(m_volumes.systemDrive());
}

void MainWindow::onDriveChanged(const QString &root)
{
    followDriveChange(*m_driveList, *m_folderList, m_volumes, root, [this] { showError(*this, Texts::DriveNotReady); });
}

void MainWindow::onFolderChanged(const QString &path)
{
    m_fileList->setPath(path);
}

void MainWindow::onFolderOpenFailed(const QString &path)
{
    setStatusText(Texts::folderNotOpened(path));
}

void MainWindow::onFileClicked()
{
    m_currentFileName = m_fileList->fileName();
    m_currentFolder = withSeparator(m_fileList->path());
    if (!isAcceptedImageName(NativeNames::shownName(m_currentFileName)))
        return;
    // The file below is likely the next asked for (arrowing down, clicking on): drawn ahead.
    const QString next = m_fileList->fileNameAt(m_fileList->currentRow() + 1);
    previewFile(m_currentFolder + m_currentFileName,
                !next.isEmpty() && isAcceptedImageName(NativeNames::shownName(next)) ? m_currentFolder + next
                                                                                     : QString());
}

void MainWindow::onFileDoubleClicked()
{
    m_currentFileName = m_fileList->fileName();
    m_currentFolder = withSeparator(m_fileList->path());
    if (!isAcceptedImageName(NativeNames::shownName(m_currentFileName))) {
        showError(*this, Texts::singleRefusalMessage());
        return;
    }
    ImageListAddition addition(m_entries);
    addition.add(m_currentFileName, m_currentFolder);
    addition.finish(*this);
}

void MainWindow::onAddClicked()
{
    if (m_fileList->fileName().isEmpty()) {
        showError(*this, Texts::NothingToAdd);
        return;
    }
    ImageListAddition addition(m_entries);
    for (int row = 0; row < m_fileList->count(); ++row) {
        if (!m_fileList->isRowSelected(row))
            continue;
        m_currentFileName = m_fileList->fileNameAt(row);
        m_currentFolder = withSeparator(m_fileList->path());
        addition.add(m_currentFileName, m_currentFolder);
    }
    addition.finish(*this);
}

void MainWindow::onImageListClicked()
{
    if (m_entries.count() == 0)
        return;
    const int row = m_entries.lastSelectedRow().value_or(0);
    previewFile(m_entries.at(row).filePath(), row + 1 < m_entries.count() ? m_entries.at(row + 1).filePath() : QString());
}

void MainWindow::onFilesDropped(const QStringList &paths)
{
    const QString sep = QDir::separator();
    ImageListAddition addition(m_entries);
    for (const QString &path : paths) {
        const qsizetype cut = path.lastIndexOf(sep);
        if (cut < 0)
            continue;
        m_currentFileName = path.mid(cut + 1);
        m_currentFolder = withSeparator(path.left(cut));
        addition.add(m_currentFileName, m_currentFolder);
    }
    addition.finish(*this);
}

void MainWindow::openFiles(const QStringList &paths)
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // Not behind a box or dialog the user has open: they wait for it to close, as for a run.
    if (m_running || m_modalDepth > 0) {
        m_filesWaiting += paths;
        return;
    }
    onFilesDropped(paths);
}

void MainWindow::addWaitingFiles()
{
    if (m_running || m_modalDepth > 0 || m_filesWaiting.isEmpty())
        return;
    onFilesDropped(std::exchange(m_filesWaiting, {}));
}

// While it lives, a modal box or dialog of the window is open; handed-over files wait for the
// last one to close, and are added once its caller has gone on.
class MainWindow::ModalScope {
public:
    explicit ModalScope(MainWindow &window) : m_window(window) { ++m_window.m_modalDepth; }
    ~ModalScope()
    {
        if (--m_window.m_modalDepth == 0 && !m_window.m_filesWaiting.isEmpty())
            QMetaObject::invokeMethod(&m_window, [window = &m_window] { window->addWaitingFiles(); },
                                      Qt::QueuedConnection);
    }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;

private:
    MainWindow &m_window;
};

void MainWindow::onRemoveClicked()
{
    if (!m_entries.removeSelectedEntries(*this))
        return;
    // A preview still being drawn would bring back what was just cleared.
    m_previewLoader->cancel();
    m_pictures.preview.clear();
    showPictures(m_pictures);
}

bool MainWindow::isPreviewPending() const
{
    return m_previewLoader->isPending();
}

// The picture is drawn off the window's thread, from a copy of the surfaces; only the latest
// click's result is shown. The next file's preview is drawn ahead once it is.
void MainWindow::previewFile(const QString &path, const QString &next)
{
    followScreenPixelRatio();
    m_previewLoader->request(path, m_pictures, next);
}

void MainWindow::onPreviewDrawn(const PictureSet &pictures)
{
    m_pictures = pictures;
    showPictures(m_pictures);
    if (m_previewFailureShown)
        setStatusText(QString());
    emit previewSettled();
}

// A picture that cannot be shown clears the preview; the status bar says why, no box.
void MainWindow::onPreviewFailed(const QString &why)
{
    m_pictures.preview.clear();
    showPictures(m_pictures);
    setStatusText(Texts::previewNotShown(why));
    m_previewFailureShown = true;
    emit previewSettled();
}

void MainWindow::followScreenPixelRatio()
{
    // The screen the window is on now; moved to another, the next preview follows it.
    m_pictures.preview.setPixelRatio(m_previewPicture->devicePixelRatioF());
}

void MainWindow::syncPictureBoxes()
{
    m_sourcePicture->setSurface(m_pictures.source);
    m_workingPicture->setSurface(m_pictures.working);
    placePreview(m_pictures.preview);
}

void MainWindow::placePreview(const PictureSurface &preview)
{
    m_previewPicture->setSurface(preview);
    // A preview fitted into the designed place sits in its middle; a wider one keeps the corner.
    const QSize outer = m_previewPicture->size();
    QPoint at = PreviewPlace.topLeft();
    if (outer.width() <= PreviewPlace.width() && outer.height() <= PreviewPlace.height())
        at += QPoint((PreviewPlace.width() - outer.width()) / 2, (PreviewPlace.height() - outer.height()) / 2);
    m_previewPicture->move(at);
}

// --- settings box handlers ---

void MainWindow::onKeepSizeToggled(bool checked)
{
    m_widthEdit->clear();
    if (checked) {
        QPalette palette = m_widthEdit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        m_widthEdit->setPalette(palette);
    } else {
        // Back on the theme's own colours, whatever they are by now.
        m_widthEdit->setPalette(QPalette());
    }
    m_widthEdit->setEnabled(!checked);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_qualityEdit && event->type() == QEvent::FocusOut)
        onQualityEditLostFocus(static_cast<QFocusEvent *>(event)->reason());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onQualityEditLostFocus(Qt::FocusReason reason)
{
    // A message box, another window or a menu taking the focus is not leaving the box.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason)
        return;
    // The check's own message box and its return of the focus must not start it again; a run
    // checks the quality itself.
    if (m_running || m_checkingQuality || m_qualityCheckPending)
        return;
    m_qualityCheckPending = true;
    // Leaving by mouse must do what leaving by Tab does: the message, the focus back, and
    // nothing else, so the rest of the click that left a bad value is not carried out.
    if (reason == Qt::MouseFocusReason && !qualityRefusal(m_qualityEdit->text()).isEmpty())
        m_clickSwallower->start();
    // The check shows a modal box; opened inside the focus change it would leave the click
    // that moved the focus half delivered.
    QMetaObject::invokeMethod(this, [this] { checkQualityAfterLeaving(); }, Qt::QueuedConnection);
}

void MainWindow::checkQualityAfterLeaving()
{
    // A release let go of while the box was open never reaches the window.
    const auto clickEnded = qScopeGuard([this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            m_clickSwallower->stop();
    });
    if (!m_qualityCheckPending)
        return;
    m_qualityCheckPending = false;
    if (m_running)
        return;
    m_checkingQuality = true;
    ::checkQualityText(m_qualityEdit->text(), *this);
    m_checkingQuality = false;
}

// --- the run ---

void MainWindow::onCreateClicked()
{
    if (m_running)
        return;
    m_running = true;
    m_qualityCheckPending = false;
    // The run's surfaces are what the window shows from now on.
    m_previewLoader->cancel();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    takeNoInput();

    const RunRequest request{.widthText = m_widthEdit->text(),
                             .destinationText = destinationPath(),
                             .qualityText = m_qualityEdit->text(),
                             .copyOriginals = m_copyOriginalsCheck->isChecked(),
                             .writePage = m_writePageCheck->isChecked(),
                             .progressive = m_progressiveCheck->isChecked(),
                             .keepSize = m_keepSizeCheck->isChecked(),
                             .programFolder = ProgramLocation::styleSheetFolder(m_programFolder)};
    followScreenPixelRatio();
    m_run = std::make_unique<BackgroundRun>(m_entries, m_pictures, *this, m_destinationFiles, this);
    connect(m_run.get(), &BackgroundRun::finished, this, &MainWindow::onRunFinished);
    m_run->start(request);
}

void MainWindow::onRunFinished()
{
    m_run->takeResult().moveInto(m_pictures, m_destinationRoot);
    // Not deleted inside its own signal.
    m_run.release()->deleteLater();
    syncPictureBoxes();
    takeInputAgain();
    QApplication::restoreOverrideCursor();
    m_running = false;
    addWaitingFiles();
    emit runEnded();
}

// The window keeps painting while a run works, but its controls and menus are disabled; the
// status bar and the progress bar over it stay as they are, so the progress shows plainly.
void MainWindow::takeNoInput()
{
    m_focusBeforeRun = QApplication::focusWidget();
    m_focusAfterRun.reset();
    m_disabledForRun.clear();
    const auto disable = [this](QWidget *widget) {
        if (widget->isEnabled()) {
            widget->setEnabled(false);
            m_disabledForRun.append(widget);
        }
    };
    for (QWidget *child : m_client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != m_statusBar && child != m_progressBar)
            disable(child);
    disable(menuBar());
}

void MainWindow::takeInputAgain()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_disabledForRun))
        if (widget)
            widget->setEnabled(true);
    m_disabledForRun.clear();
    if (m_focusAfterRun)
        focusControl(*m_focusAfterRun);
    else if (m_focusBeforeRun)
        m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showMessage(MessageIcon icon, const QString &caption, const QString &text)
{
    inBox([&] { m_messageBoxes.show(this, icon, caption, text); });
}

template <typename Box>
void MainWindow::inBox(Box &&box)
{
    // What the box speaks of (entries just added, the run so far) is on screen behind it: a
    // handler's changes would otherwise be painted only once the box is closed.
    repaint();
    const bool busy = m_running;
    if (busy)
        QApplication::restoreOverrideCursor();
    const ModalScope modal(*this);
    box();
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

LocationAnswer MainWindow::askAboutLocation(int count)
{
    LocationAnswer answer = LocationAnswer::Cancel;
    inBox([&] { answer = m_messageBoxes.askAboutLocation(this, count); });
    return answer;
}

void MainWindow::focusControl(FocusTarget target)
{
    // A disabled control cannot take the focus: it moves there when the run has ended.
    if (m_run) {
        m_focusAfterRun = target;
        return;
    }
    switch (target) {
    case FocusTarget::WidthEdit: m_widthEdit->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::DestinationEdit: m_destinationEdit->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::QualityEdit: m_qualityEdit->setFocus(Qt::OtherFocusReason); break;
    case FocusTarget::ImageList: m_imageList->setFocus(Qt::OtherFocusReason); break;
    }
}

void MainWindow::showPictures(const PictureSet &pictures)
{
    m_sourcePicture->setSurface(pictures.source);
    m_workingPicture->setSurface(pictures.working);
    placePreview(pictures.preview);
}

void MainWindow::showProgressBar(int minimum, int maximum)
{
    const QRect panel = m_statusBar->panelRect(ProgressPanelKey).translated(m_statusBar->pos());
    m_progressBar->setGeometry(progressBarGeometry(m_statusBar->geometry(), panel));
    m_progressBar->raise();
    m_progressBar->setRange(minimum, maximum);
    m_progressBar->show();
}

void MainWindow::setProgressValue(int value)
{
    m_progressBar->setValue(value);
}

void MainWindow::hideProgressBar()
{
    m_progressBar->hide();
}

void MainWindow::setStatusText(const QString &text)
{
    m_statusBar->setSimpleText(text);
    m_previewFailureShown = false;
}

// --- destination dialog, menu and shell commands ---

void MainWindow::onChangeDestinationClicked()
{
    const ModalScope modal(*this);
    if (const auto folder = DestinationDialog::chooseDestination(
            this, m_destinationChoice, destinationPath(), ProgramLocation::defaultDestination(m_programFolder),
            m_volumes, m_messageBoxes))
        showDestination(*folder);
}

void MainWindow::onOpenDestinationClicked()
{
    m_shell->openThumbnailFolder(destinationPath());
}

void MainWindow::onViewPageInBrowser()
{
    m_shell->openPageInBrowser(destinationPath(), m_destinationRoot);
}

void MainWindow::onViewPageSource()
{
    m_shell->openPageInEditor(destinationPath(), m_destinationRoot);
}

void MainWindow::onShowAbout()
{
    const ModalScope modal(*this);
    AboutBox::showAbout(this, *m_shell);
}
