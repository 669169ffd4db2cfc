#pragma once

#include <QByteArray>

// Files without a name until they are given one, where the system has them (Linux's
// O_TMPFILE): written in full, then linked under their name in one step. Making one takes no
// lock on its folder, so workers writing thousands of files into one folder do not queue for
// it, and a file that is never named leaves nothing behind, whatever ends the process.
namespace UnnamedFile {

// A descriptor open for writing on a new file without a name in folder (native path), or -1
// where the system or the folder's file system has none, or this process holds as many as it
// may: the caller then stages the file under a name.
int create(const QByteArray &folder);
// Gives the file open on descriptor the name target (native), beside what it holds already;
// 0, or the error (EEXIST: something stands there).
int link(int descriptor, const QByteArray &target);
// Closes a descriptor create gave; 0, or the error the file system told on closing.
int close(int descriptor);

} // namespace UnnamedFile
