#include "ui/DestinationDialog.h"

#include "core/Failure.h"
#include "platform/NativeNames.h"
#include "platform/Volumes.h"
#include "ui/DestinationChoice.h"
#include "ui/DriveList.h"
#include "ui/FixedDialog.h"
#include "ui/FolderList.h"
#include "ui/FolderNavigation.h"
#include "ui/MessageBoxes.h"
#include "ui/Twips.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

std::optional<QString> DestinationDialog::chooseDestination(QWidget *parent, DestinationChoice &shared,
                                                            const QString &destinationText,
                                                            const QString &programFolder, const Volumes &volumes,
                                                            MessageBoxes &messageBoxes)
{
    shared.destinationText = destinationText;
    // Only an absolute destination names a drive to start on.
    if (QDir::isAbsolutePath(destinationText)) {
        shared.startDrive = volumes.rootOf(destinationText);
        shared.startFolder = destinationText;
    } else {
        shared.startDrive.clear();
        shared.startFolder.clear();
    }
    DestinationDialog dialog(shared, programFolder, volumes, messageBoxes, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return shared.chosenFolder;
}

DestinationDialog::DestinationDialog(DestinationChoice &shared, const QString &programFolder, const Volumes &volumes,
                                     MessageBoxes &messageBoxes, QWidget *parent)
    : QDialog(parent, FixedDialogFlags), m_shared(shared), m_programFolder(programFolder), m_volumes(volumes),
      m_messageBoxes(messageBoxes)
{
    setUpFixedDialog(*this, QStringLiteral("Form3"), QStringLiteral("保存先指定"), 2850, 2775);

    m_driveList = new DriveList(m_volumes, this);
    m_driveList->setObjectName(QStringLiteral("Drive1"));
    m_driveList->setGeometry(Twips::toPixels(0, 0, 2895, 300));
    m_folderList = new FolderList(this);
    m_folderList->setObjectName(QStringLiteral("Dir1"));
    m_folderList->setGeometry(Twips::toPixels(0, 360, 2835, 1980));
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("Command1"));
    m_okButton->setGeometry(Twips::toPixels(360, 2400, 975, 315));
    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setObjectName(QStringLiteral("Command2"));
    m_cancelButton->setGeometry(Twips::toPixels(1560, 2400, 975, 315));
    setTabOrder(m_driveList, m_folderList);
    setTabOrder(m_folderList, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    // Like every folder list, these start on the process's current drive and folder.
    startOnCurrentFolder(*m_driveList, *m_folderList, m_volumes);

    connect(m_driveList, &DriveList::driveChanged, this, &DestinationDialog::onDriveChanged);
    connect(m_folderList, &FolderList::pathChanged, this,
            [this](const QString &path) { m_shared.chosenFolder = path; });
    connect(m_folderList, &FolderList::entryClicked, this,
            [this](const QString &path) { m_shared.chosenFolder = path; });
    // Only OK hands the choice back; Cancel and the close box leave the destination alone.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    openOnStartFolder();
    m_driveList->setFocus(Qt::OtherFocusReason);
}

void DestinationDialog::openOnStartFolder()
{
    bool started = false;
    // A destination that names a file cannot be shown in the folder list: start on the
    // program folder then, as for one that does not exist. Looked at by its real bytes.
    if (!m_shared.startDrive.isEmpty()
        && NativeNames::folderAccess(m_shared.destinationText) != NativeNames::FolderAccess::NotAFolder) {
        try {
            m_driveList->setDrive(m_shared.startDrive);
            openFolder(m_shared.startFolder);
            started = true;
        } catch (const Failure &) {
            // Not listable after all: the program folder below.
        }
    }
    if (!started) {
        const QString programDrive = m_volumes.rootOf(m_programFolder);
        m_driveList->setDrive(programDrive.isEmpty() ? m_volumes.systemDrive() : programDrive);
        // A destination of the program's own that no run has made yet: the folder it goes in.
        // By its real bytes: the program may lie in a folder named in Shift_JIS.
        const bool made = NativeNames::folderAccess(m_programFolder) != NativeNames::FolderAccess::NotAFolder;
        try {
            openFolder(made ? m_programFolder : QDir::toNativeSeparators(QFileInfo(m_programFolder).absolutePath()));
        } catch (const Failure &) {
            // The folder list stays on the drive's top folder.
        }
    }
    // Also when the lists already showed the start folder, so that OK without a click
    // hands back the folder shown rather than one of an earlier opening.
    m_shared.chosenFolder = m_folderList->path();
}

void DestinationDialog::openFolder(const QString &folder)
{
    openFolderOnVolume(*m_folderList, m_volumes, folder);
}

void DestinationDialog::onDriveChanged(const QString &root)
{
    followDriveChange(*m_driveList, *m_folderList, m_volumes, root, [this] {
        m_messageBoxes.show(this, MessageIcon::Error, Texts::CaptionError, Texts::DriveNotReady);
    });
}
