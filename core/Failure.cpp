/*
 * Makes the failures the program throws and their texts. One for a file starts from a number in
 * forFile(), or from an errno value that fromErrno() turns into a number and hands on to
 * forFile(), so both read alike: the standard description, then the path as shown. The constructor
 * also composes the text what() returns.
 */
#include "core/Failure.h"

#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <cerrno>

Failure::Failure(int number, QString description, QString source)
    : m_number(number), m_description(std::move(description)), m_source(std::move(source))
{
    // Kept as a member since what() hands out a pointer into it; built from the members because
    // the parameters are already moved from.
    m_what = QStringLiteral("%1 (%2, %3)").arg(m_description).arg(m_number).arg(m_source).toStdString();
}

QString Failure::standardDescription(int number)
{
    switch (number) {
    case OutOfMemory: return QStringLiteral("メモリが不足しています。");
    case InternalError: return QStringLiteral("内部エラーです。");
    case NameTooLong: return QStringLiteral("ファイル名またはパスが長すぎます。");
    case FileNotFound: return QStringLiteral("ファイルが見つかりません。");
    case DeviceIoError: return QStringLiteral("デバイス I/O エラーです。");
    case DiskFull: return QStringLiteral("ディスクの空き容量が不足しています。");
    case SourceChanged: return QStringLiteral("読み込み中にファイルが変更されました。");
    case DeviceUnavailable: return QStringLiteral("デバイスの準備ができていません。");
    case PermissionDenied: return QStringLiteral("書き込みが許可されていません。");
    case FolderInTheWay: return QStringLiteral("同じ名前のフォルダーがあるため、ファイルを書き込めません。");
    case PathNotFound: return QStringLiteral("パスが見つかりません。");
    case InvalidPropertyValue: return QStringLiteral("プロパティの値が不正です。");
    case InvalidPicture: return QStringLiteral("画像ファイルとして読み込めません。");
    default: return QStringLiteral("予期しないエラーが発生しました。");
    }
}

Failure Failure::forFile(int number, const QString &path, QString source)
{
    // The description takes the shown form of the path, while file() keeps the path as given.
    return Failure(number, Texts::withDetail(standardDescription(number), NativeNames::shownPath(path)), std::move(source))
        .concerning(path);
}

Failure Failure::fromErrno(int err, const QString &path, QString source)
{
    // What no case below names, EIO for one, stays a device error.
    int number = DeviceIoError;
    switch (err) {
    case ENOENT:
    case ENOTDIR: number = PathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case ETXTBSY: number = PermissionDenied; break;
    case ENOSPC:
#ifdef EDQUOT // not in Windows's C library
    case EDQUOT:
#endif
    case EFBIG: number = DiskFull; break;
    case EISDIR: number = FolderInTheWay; break;
    case ENAMETOOLONG: number = NameTooLong; break;
    case ENOMEM: number = OutOfMemory; break;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
        number = DeviceUnavailable;
        break;
    default: break;
    }
    return forFile(number, path, std::move(source));
}
