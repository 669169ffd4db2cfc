#pragma once

#include <QString>

// What writing the page did with the page that stood there before; the messages tell it.
struct PageOutcome {
    QString backup;            // where the old page was kept, or empty
    bool carriedOver = false;  // the old page was brought up to date for the new list
    int carried = 0;           // places and texts the user wrote, on the new page
    int setAside = 0;          // texts of photos no longer listed, kept for when they come back
    QString notCarried;        // why the old page could not be read back, or empty
    int backupsMoved = 0;      // backups of earlier versions taken out of the destination
    QString historyFolder;     // where backups and kept entries of this destination lie
};
