#include "Form3.h"

#include "AppIcon.h"
#include "DriveList.h"
#include "Failure.h"
#include "FolderList.h"
#include "FolderNavigation.h"
#include "MessageBoxes.h"
#include "Module1.h"
#include "UiFont.h"
#include "Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

constexpr int TwipsPerPixel = 15;

QRect fromTwips(int left, int top, int width, int height)
{
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel, height / TwipsPerPixel);
}

} // namespace

std::optional<QString> Form3::chooseDestination(QWidget *parent, Module1 &shared, const QString &text2,
                                                const QString &programFolder, const Volumes &volumes,
                                                MessageBoxes &messageBoxes)
{
    shared.CurrentDestination = text2;
    // Only an absolute destination names a drive to start on.
    if (QDir::isAbsolutePath(text2)) {
        shared.StartDrive = volumes.rootOf(text2);
        shared.StartFolder = text2;
    } else {
        shared.StartDrive.clear();
        shared.StartFolder.clear();
    }
    Form3 dialog(shared, programFolder, volumes, messageBoxes, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return shared.ChosenFolder;
}

Form3::Form3(Module1 &shared, const QString &programFolder, const Volumes &volumes, MessageBoxes &messageBoxes,
             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_shared(shared), m_programFolder(programFolder), m_volumes(volumes), m_messageBoxes(messageBoxes)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("保存先指定"));
    setWindowIcon(appIcon());
    setModal(true);
    setFont(uiFont());
    setFixedSize(fromTwips(0, 0, 2850, 2775).size());

    Drive1 = new DriveList(m_volumes, this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(fromTwips(0, 0, 2895, 300));
    Dir1 = new FolderList(this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setGeometry(fromTwips(0, 360, 2835, 1980));
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(fromTwips(360, 2400, 975, 315));
    Command2 = new QPushButton(QStringLiteral("キャンセル"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(fromTwips(1560, 2400, 975, 315));
    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, Command1);
    setTabOrder(Command1, Command2);

    // Like every folder list, these start on the process's current drive and folder.
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    const QString currentDrive = m_volumes.rootOf(cwd);
    if (currentDrive.isEmpty() || !Drive1->setDrive(currentDrive))
        Drive1->setDrive(m_volumes.systemDrive());
    if (Dir1->setPath(cwd) != FolderList::OpenResult::Opened)
        Dir1->setPath(Drive1->drive());

    connect(Drive1, &DriveList::driveChanged, this, &Form3::onDrive1Changed);
    connect(Dir1, &FolderList::pathChanged, this, [this](const QString &path) { m_shared.ChosenFolder = path; });
    connect(Dir1, &FolderList::entryClicked, this, [this](const QString &path) { m_shared.ChosenFolder = path; });
    // Only OK hands the choice back; Cancel and the close box leave the destination alone.
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    load();
    Drive1->setFocus(Qt::OtherFocusReason);
}

void Form3::load()
{
    bool started = false;
    // A destination that names a file cannot be shown in the folder list: start on the
    // program folder then, as for one that does not exist.
    if (!m_shared.StartDrive.isEmpty() && QFileInfo(m_shared.CurrentDestination).isDir()) {
        try {
            Drive1->setDrive(m_shared.StartDrive);
            openFolder(m_shared.StartFolder);
            started = true;
        } catch (const Failure &) {
            // Not listable after all: the program folder below.
        }
    }
    if (!started) {
        const QString programDrive = m_volumes.rootOf(m_programFolder);
        Drive1->setDrive(programDrive.isEmpty() ? m_volumes.systemDrive() : programDrive);
        try {
            openFolder(m_programFolder);
        } catch (const Failure &) {
            // The folder list stays on the drive's top folder.
        }
    }
    // Also when the lists already showed the start folder, so that OK without a click
    // hands back the folder shown rather than one of an earlier opening.
    m_shared.ChosenFolder = Dir1->path();
}

void Form3::openFolder(const QString &folder)
{
    openFolderOnVolume(*Dir1, m_volumes, folder);
}

void Form3::onDrive1Changed(const QString &root)
{
    followDriveChange(*Drive1, *Dir1, m_volumes, root, [this] {
        m_messageBoxes.show(this, MessageIcon::Error, Texts::CaptionError, Texts::DriveNotReady);
    });
}
