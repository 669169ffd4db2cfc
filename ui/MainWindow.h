#pragma once

#include "core/ImageList.h"
#include "core/RunView.h"
#include "core/Scaling.h"
#include "core/SettingsFile.h"
#include "ui/DestinationChoice.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class DriveList;
class FileList;
class FolderList;
class ImageListView;
class MessageBoxes;
class PanelStatusBar;
class PictureBox;
class BackgroundRun;
class PreviewLoader;
class ClickSwallower;
class DestinationFileSystem;
class ProgramStarter;
class ShellCommands;
class Volumes;

// What the main window works with, built by the program's start (or by a test, with fakes).
// The window keeps the references; what they name must outlive it.
struct MainWindowServices {
    QString programFolder;  // the folder of the running program
    QString settingsFolder; // where app.ini is read from and written to
    MessageBoxes &messageBoxes;
    const Volumes &volumes;
    ProgramStarter &starter;
    DestinationFileSystem &destinationFiles; // what the runs write into
    // An older app.ini, read once at start-up when the settings folder holds none yet.
    QString previousSettingsFile = {};
};

// The main window: the file browser on the left, the list of images to convert with its
// preview in the middle, the settings on the right. Its construction is the program's
// start-up: the stored settings are applied, then the working controls are arranged.
class MainWindow : public QMainWindow, public RunView, private SettingsTarget {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowServices &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    QString programFolder() const { return m_programFolder; }
    QString settingsPath() const { return m_settingsPath; }
    // Between a press of the create button and runEnded().
    bool isRunning() const { return m_running; }
    // A clicked file's preview is still being drawn.
    bool isPreviewPending() const;

    // Files the program was asked to open, on its command line or by a later start: the
    // window comes to the front and the list takes them as it takes a drop (the same refusal
    // message). While a run works, or a box or dialog of the window is open, they wait for its
    // end and are added then.
    void openFiles(const QStringList &paths);

    // RunView: what a conversion run shows.
    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override;
    void focusControl(FocusTarget target) override;
    LocationAnswer askAboutLocation(int count) override;
    void showPictures(const PictureSet &pictures) override;
    void showProgressBar(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void hideProgressBar() override;
    void setStatusText(const QString &text) override;

signals:
    // A run the create button started has ended and the window takes input again.
    void runEnded();
    // The latest clicked file's preview, or why it could not be drawn, is on screen.
    void previewSettled();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onDriveChanged(const QString &root);
    void onFolderChanged(const QString &path);
    void onFolderOpenFailed(const QString &path);
    void onFileClicked();
    void onFileDoubleClicked();
    void onAddClicked();
    void onImageListClicked();
    void onFilesDropped(const QStringList &paths);
    void onRemoveClicked();
    void onKeepSizeToggled(bool checked);
    void onCreateClicked();
    void onRunFinished();

    void onChangeDestinationClicked();
    void onOpenDestinationClicked();
    void onViewPageInBrowser();
    void onViewPageSource();
    void onShowAbout();

private:
    // Shows a modal box: the window painted first, the run's wait cursor lifted meanwhile.
    template <typename Box>
    void inBox(Box &&box);
    // SettingsTarget: app.ini applied at start-up.
    void applyDrive(const QString &value) override;
    void applyFolder(const QString &value) override;
    void applyWidth(const QString &value) override;
    void applyQuality(const QString &value) override;
    void applyDestination(const QString &value) override;
    void lineFailed(const SettingsLine &line, int failureNumber) override;

    void buildMenus();
    void buildControls();
    void setTabOrderOfControls();
    void connectHandlers();
    void loadSettings();
    void arrange();
    void centreOnScreen();

    // Moves the folder list to folder. Throws Failure: DeviceUnavailable for a volume that is not
    // ready, PathNotFound for a folder that does not exist, PermissionDenied for one that
    // cannot be listed.
    void openFolder(const QString &folder);
    void fallBackToSystemDrive();
    // Shows the file's preview; next, when given, is drawn ahead meanwhile.
    void previewFile(const QString &path, const QString &next = QString());
    void onPreviewDrawn(const PictureSet &pictures);
    void onPreviewFailed(const QString &why);
    void syncPictureBoxes();
    void followScreenPixelRatio();
    void placePreview(const PictureSurface &preview);
    void onQualityEditLostFocus(Qt::FocusReason reason);
    void checkQualityAfterLeaving();
    class ModalScope;
    void addWaitingFiles();
    void takeNoInput();
    void takeInputAgain();
    // The destination box shows a path as the file browser shows names (Shift_JIS decoded);
    // while it holds that text, the destination is the path by its real bytes.
    void showDestination(const QString &path);
    QString destinationPath() const;

    QString m_programFolder;
    QString m_settingsPath;
    QString m_previousSettingsPath;
    MessageBoxes &m_messageBoxes;
    const Volumes &m_volumes;
    DestinationFileSystem &m_destinationFiles;
    std::unique_ptr<ShellCommands> m_shell;
    DestinationChoice m_destinationChoice;

    ImageList m_entries;
    PictureSet m_pictures;
    QString m_destinationRoot;
    QString m_destinationPath; // what the destination box was last given
    QString m_currentFileName;
    QString m_currentFolder;

    bool m_running = false;
    bool m_qualityCheckPending = false;
    bool m_checkingQuality = false;
    bool m_previewFailureShown = false;
    std::unique_ptr<BackgroundRun> m_run;
    std::unique_ptr<PreviewLoader> m_previewLoader;
    QList<QPointer<QWidget>> m_disabledForRun;
    QPointer<QWidget> m_focusBeforeRun;
    std::optional<FocusTarget> m_focusAfterRun;
    std::unique_ptr<ClickSwallower> m_clickSwallower;
    // Handed over while a run worked or a modal box or dialog was open.
    QStringList m_filesWaiting;
    int m_modalDepth = 0;

    QWidget *m_client = nullptr;
    DriveList *m_driveList = nullptr;
    FolderList *m_folderList = nullptr;
    FileList *m_fileList = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_changeButton = nullptr;
    QPushButton *m_openDestinationButton = nullptr;
    QLineEdit *m_widthEdit = nullptr;
    QLineEdit *m_destinationEdit = nullptr;
    QLineEdit *m_qualityEdit = nullptr;
    QCheckBox *m_copyOriginalsCheck = nullptr;
    QCheckBox *m_writePageCheck = nullptr;
    QCheckBox *m_progressiveCheck = nullptr;
    QCheckBox *m_keepSizeCheck = nullptr;
    PictureBox *m_sourcePicture = nullptr;
    PictureBox *m_workingPicture = nullptr;
    PictureBox *m_previewPicture = nullptr;
    ImageListView *m_imageList = nullptr;
    QListView *m_folderColumn = nullptr;
    QGroupBox *m_settingsFrame = nullptr;
    QGroupBox *m_webPageFrame = nullptr;
    QProgressBar *m_progressBar = nullptr;
    PanelStatusBar *m_statusBar = nullptr;
    QAction *m_endAction = nullptr;
    QAction *m_viewInBrowserAction = nullptr;
    QAction *m_viewSourceAction = nullptr;
    QAction *m_aboutAction = nullptr;
};
