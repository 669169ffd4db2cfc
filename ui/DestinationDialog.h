#pragma once

#include <QDialog>

#include <optional>

struct DestinationChoice;
class DriveList;
class FolderList;
class MessageBoxes;
class QPushButton;
class Volumes;

// The destination folder dialog: a drive list and a folder list to pick the destination
// from instead of typing it. It talks to the main window only through DestinationChoice.
class DestinationDialog : public QDialog {
    Q_OBJECT
public:
    // "変更": fills the shared folders from the destination text, opens the dialog modally
    // and returns the folder to put into the destination box when the user pressed OK;
    // nothing when the dialog was cancelled or closed.
    static std::optional<QString> chooseDestination(QWidget *parent, DestinationChoice &shared,
                                                    const QString &destinationText, const QString &programFolder,
                                                    const Volumes &volumes, MessageBoxes &messageBoxes);

    DestinationDialog(DestinationChoice &shared, const QString &programFolder, const Volumes &volumes,
                      MessageBoxes &messageBoxes, QWidget *parent);

private:
    void openOnStartFolder();
    void onDriveChanged(const QString &root);
    // Moves the folder list to folder. Throws Failure: DeviceUnavailable for a volume that is not
    // ready, PathNotFound for a folder that does not exist, PermissionDenied for one that
    // cannot be listed.
    void openFolder(const QString &folder);

    DestinationChoice &m_shared;
    const QString m_programFolder;
    const Volumes &m_volumes;
    MessageBoxes &m_messageBoxes;

    DriveList *m_driveList = nullptr;
    FolderList *m_folderList = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
