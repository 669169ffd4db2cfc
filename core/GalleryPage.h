#pragma once

#include "core/PageLines.h"
#include "core/PageOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Writes destinationRoot + "sample.html" atomically for the list. Over a page that stood
// there, only the photo entries are brought up to date (PageCarryOver); a page that cannot be
// read back is written anew. A page the user edited is first kept in the destination's history
// below historyRoot (PageHistory), unless it is already there. Throws Failure.
PageOutcome writeGalleryPage(const QString &destinationRoot, const QList<GalleryItem> &items,
                             const ThumbnailWidth &width, const QString &historyRoot,
                             const QDateTime &now = QDateTime::currentDateTime());
