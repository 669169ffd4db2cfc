#pragma once

#include <QString>

// The folders the main window and the destination dialog exchange. One instance lives in
// the main window for as long as the program runs; the dialog only reads and writes it.
struct DestinationChoice {
    QString destinationText; // the destination text when the dialog is opened
    QString startDrive;      // the volume root holding that destination, if it is absolute
    QString startFolder;     // the destination itself, if it is absolute
    QString chosenFolder;    // the folder the dialog reported last
};
