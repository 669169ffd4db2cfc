#pragma once

#include "ImageList.h"
#include "Module1.h"
#include "RunView.h"
#include "Scaling.h"
#include "SettingsFile.h"

#include <QMainWindow>

#include <memory>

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
class ClickSwallower;
class ProgramStarter;
class ShellCommands;
class Volumes;

// What the main window takes from outside. Empty or null members mean the program's own:
// the folder of the running program, app.ini beside it (or in the user's configuration
// folder), real modal message boxes and the system's volumes.
struct Form1Options {
    QString programFolder;
    QString settingsFolder;
    MessageBoxes *messageBoxes = nullptr;
    const Volumes *volumes = nullptr;
    ProgramStarter *starter = nullptr;
};

// The main window: the file browser on the left, the list of images to convert with its
// preview in the middle, the settings on the right. Its construction is the program's
// start-up: the stored settings are applied, then the working controls are arranged.
class Form1 : public QMainWindow, public RunView, private SettingsTarget {
    Q_OBJECT
public:
    explicit Form1(const Form1Options &options = Form1Options(), QWidget *parent = nullptr);
    ~Form1() override;

    QString programFolder() const { return m_programFolder; }
    QString settingsPath() const { return m_settingsPath; }

    // RunView: what a conversion run shows.
    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override;
    void focusControl(FocusTarget target) override;
    void showPreview(const PictureSurface &picture3) override;
    void showProgressBar(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void hideProgressBar() override;
    void setStatusText(const QString &text) override;
    void waitingForEntries() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onDrive1Changed(const QString &root);
    void onDir1Changed(const QString &path);
    void onDir1OpenFailed(const QString &path);
    void onFile1Clicked();
    void onFile1DoubleClicked();
    void onCommand3Clicked();
    void onList1Clicked();
    void onList1FilesDropped(const QStringList &paths);
    void onCommand1Clicked();
    void onCheck4Toggled(bool checked);
    void onCommand2Clicked();

    void onCommand4Clicked();
    void onCommand5Clicked();
    void onMenuIe();
    void onMenuSc();
    void onMenuVer();

private:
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

    // Moves the folder list to folder. Throws Failure: 68 for a volume that is not ready,
    // 76 for a folder that does not exist, 70 for one that cannot be listed.
    void openFolder(const QString &folder);
    void fallBackToSystemDrive();
    void previewFile(const QString &path);
    void syncPictureBoxes();
    void showPicture3(const PictureSurface &picture3);
    void onText3LostFocus(Qt::FocusReason reason);
    void checkText3();
    void keepPainting();

    QString m_programFolder;
    QString m_settingsPath;
    std::unique_ptr<MessageBoxes> m_ownMessageBoxes;
    std::unique_ptr<const Volumes> m_ownVolumes;
    MessageBoxes *m_messageBoxes = nullptr;
    const Volumes *m_volumes = nullptr;
    std::unique_ptr<ProgramStarter> m_ownStarter;
    std::unique_ptr<ShellCommands> m_shell;
    Module1 m_module1;

    ImageList m_list;
    PictureSet m_pictures;
    QString m_destinationRoot;
    QString m_currentFileName;
    QString m_currentFolder;

    bool m_running = false;
    bool m_text3CheckPending = false;
    bool m_checkingText3 = false;
    bool m_previewFailureShown = false;
    std::unique_ptr<QObject> m_inputBlocker;
    std::unique_ptr<ClickSwallower> m_clickSwallower;

    QWidget *m_central = nullptr;
    DriveList *Drive1 = nullptr;
    FolderList *Dir1 = nullptr;
    FileList *File1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command5 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check3 = nullptr;
    QCheckBox *Check4 = nullptr;
    PictureBox *Picture1 = nullptr;
    PictureBox *Picture2 = nullptr;
    PictureBox *Picture3 = nullptr;
    ImageListView *List1 = nullptr;
    QListView *List2 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    PanelStatusBar *StatusBar1 = nullptr;
    QAction *menuEnd = nullptr;
    QAction *menuIe = nullptr;
    QAction *menuSc = nullptr;
    QAction *menuVer = nullptr;
};
