#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

struct PageOutcome;

// What the core shows goes through this interface; the window implements it with real
// modal message boxes, tests with a recorder.
enum class MessageIcon { Error, Warning, Information };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A modal box with an OK button only; returns when it has been closed.
    virtual void showMessage(MessageIcon icon, const QString &caption, const QString &text) = 0;
};

// The program's own texts, used exactly as they stand.
namespace Texts {
inline const QString CRLF = QStringLiteral("\r\n");

inline const QString CaptionError = QStringLiteral("エラー");
inline const QString CaptionInformation = QStringLiteral("情報");
inline const QString CaptionWarning = QStringLiteral("警告");
inline const QString CaptionMessage = QStringLiteral("メッセージ");

inline const QString NothingToRemove = QStringLiteral("削除する画像ファイルを選択して下さい。");
inline const QString NothingToAdd = QStringLiteral("追加する画像ファイルを選択して下さい。");
inline const QString AcceptedFormats = QStringLiteral("対象ファイル形式（jpg,jpeg,bmp）");
inline const QString SingleRefused = QStringLiteral("選択されたファイルは変換対象ファイルではありません。");
inline const QString SeveralRefused = QStringLiteral("以下のファイルは変換対象ファイルではありません。");
inline const QString ListFull = QStringLiteral("一覧に追加できる画像は32767件までです。以下のファイルは追加されませんでした。");

inline const QString NoImages = QStringLiteral("画像が追加されていません。");
inline const QString NoDestination = QStringLiteral("保存先が指定されていません。");
inline const QString BadDestination = QStringLiteral("保存先のパス名が不正です。");
inline const QString NoStyleSheet = QStringLiteral("CSSファイルが存在しない為、コピーされません。");
inline const QString NameClash = QStringLiteral(
    "別々の画像が保存先で同じ名前のファイルになるため、作成できません。\r\nファイル名を変えるか、どちらかを一覧から削除して下さい。");
inline const QString UnwritableNames = QStringLiteral(
    "保存先のファイルシステムでは使えない名前になる画像があるため、作成できません。\r\nファイル名を変えるか、一覧から削除して下さい。");
inline const QString Processing = QStringLiteral("ただいま処理中です");
inline const QString Processed = QStringLiteral("処理が完了しました");
inline const QString RunComplete = QStringLiteral("変換処理が完了しました。");

// A width that passed the checks but leaves nothing to draw.
inline const QString WidthBelowOne = QStringLiteral("圧縮後の横幅には1以上の値を指定して下さい。");

inline const QString EmptyInput = QStringLiteral("値が入力されていません。\r\n規定内の数値を入力して下さい。");
inline const QString NotHalfWidthDigits = QStringLiteral("半角数字で入力して下さい");
inline const QString QualityRange = QStringLiteral("指定幅は1～100で指定して下さい");

// The list's context menu.
inline const QString SortByName = QStringLiteral("名前順に並べ替え");
inline const QString SortByShootingTime = QStringLiteral("撮影日時順に並べ替え");

// Asked before a run whose copies would carry where photos were taken.
inline const QString CaptionLocation = QStringLiteral("位置情報の確認");
inline const QString CopyWithoutLocation = QStringLiteral("位置情報を削除してコピー");
inline const QString CopyAsTheyAre = QStringLiteral("そのままコピー");
inline const QString CancelRun = QStringLiteral("キャンセル");
QString locationQuestion(int count);

// Closing the window when app.ini could not be written; the failure's message follows.
inline const QString SettingsNotSaved = QStringLiteral("設定を保存できませんでした。次回の起動時には今回の設定が使われません。");

// What a screen reader calls the controls that have no caption of their own.
inline const QString DriveListName = QStringLiteral("ドライブ");
inline const QString FolderListName = QStringLiteral("フォルダ");
inline const QString FileListName = QStringLiteral("ファイル");
inline const QString ImageListName = QStringLiteral("一覧");
inline const QString PreviewName = QStringLiteral("プレビュー");

inline const QString DriveNotReady = QStringLiteral("選択されたドライブはディバイスの準備ができていません。");
inline const QString OpeningPage = QStringLiteral("保存先配下のsample.htmlを開きます。");
inline const QString FolderNotFound = QStringLiteral("サムネイルのフォルダが見つかりません。");
inline const QString PageNotFound = QStringLiteral("ページが見つかりません。");
inline const QString FileManagerNotStarted = QStringLiteral("ファイルマネージャを起動できませんでした。");
inline const QString BrowserNotStarted = QStringLiteral("Webブラウザを起動できませんでした。");
inline const QString EditorNotStarted = QStringLiteral("テキストエディタを起動できませんでした。");

// Why a destination's file system cannot hold a name, the name first.
QString refusedCharacter(const QString &name, char32_t character);
QString reservedOnWindows(const QString &name);
QString endsWithDot(const QString &name);
QString endsWithBlank(const QString &name);
QString nameTooLong(const QString &name, int longest, bool inBytes);
// A refusal's first line followed by its findings, each after an empty line: the first few of
// many, then how many more.
QString withFirstFew(const QString &head, const QStringList &findings);
// Another run is writing into the destination folder.
QString destinationBusy(const QString &folder);

// The batch command's own texts (its run's messages are the window's).
inline const QString BatchUsage = QStringLiteral("Usage: thumbwright-batch [OPTION]... PHOTO|FOLDER... DESTINATION\n");
inline const QString BatchHelp = QStringLiteral(
    "Makes the thumbnails, copies and gallery page of the window's create command from photos\n"
    "named on the command line: every JPEG or BMP given, and every one in a folder given, in\n"
    "byte order of the names. The last argument is the destination folder.\n"
    "\n"
    "  -w, --width N      thumbnail width in pixels (default 200)\n"
    "  -k, --keep-size    keep each photo's own size (the width is then not used)\n"
    "  -q, --quality N    JPEG quality from 1 to 100 (default 50)\n"
    "  -p, --progressive  save progressive JPEGs\n"
    "      --no-copy      do not copy the photos into image/\n"
    "      --no-page      do not write sample.html\n"
    "      --strip-location  copy the photos without the GPS position they hold\n"
    "      --keep-location   copy them with it, unwarned (without either: copied with it,\n"
    "                        and a warning names how many hold one)\n"
    "  -j, --threads N    worker threads (default: one per core)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 done (also when an old page could not be carried over: a warning on\n"
    "standard error says so), 1 a photo or the destination was refused or failed (the message\n"
    "on standard error names it), 2 the command line was not understood or the width or the\n"
    "quality was refused.\n");
inline const QString BatchBothLocationOptions = QStringLiteral("--strip-location and --keep-location exclude each other");
// Neither option was given and count photos hold a position: their copies keep it.
QString batchLocationWarning(int count);
inline const QString BatchNoOperands = QStringLiteral("no photos and no destination given");
inline const QString BatchNoDestination = QStringLiteral("no destination given");
inline const QString BatchBadThreads = QStringLiteral("--threads takes a number of at least 1");
// One line of the batch command on standard error: the file it concerns (left out when
// empty), the message, the failure's number (left out when 0).
QString batchLine(const QString &file, const QString &message, int number);
// The description without the detail withDetail appended to it, when it ends with that one.
QString withoutDetail(const QString &description, const QString &detail);
// Says what was wrong with the command line; the usage line follows.
QString batchUsageError(const QString &what);
// The progress line on a terminal: the status text, entries done of all.
QString batchProgress(const QString &status, int value, int maximum);

// A failure's description with what it concerns (a file, the library's own words) appended.
QString withDetail(const QString &description, const QString &detail);
// Refusals of what would not fit: the file or the picture named with its size.
QString fileTooLarge(const QString &path, qint64 bytes);
QString pictureTooLarge(const QString &path, QSize size);
QString pictureTooLargeToDraw(QSize size);
// A picture side, or a whole picture, past the largest the surfaces draw.
QString sideOverLimit(int limit);
QString sizeOverLimit(QSize size, int limit);
// Status texts of the main window's file browser.
QString folderNotOpened(const QString &path);
QString previewNotShown(const QString &why);

// The refusal message of a double-click on one file.
QString singleRefusalMessage();
// The refusal of names whose bytes decode neither as text nor as Shift_JIS, each folder and
// file as shown.
QString undecodableNamesMessage(const QStringList &shownPaths);
// The refusal message of one add command or drop; names in the order of handling.
QString severalRefusalMessage(const QStringList &refusedNames);
// The last line of a list cut short: how many more there are.
QString andMore(int count);
// The completion message, then what became of the old page's texts and where it was kept,
// the backup's path on a line of its own.
QString runCompleteMessage(const PageOutcome &page);
// The warning of its own when the old page could not be read back: why, and where it lies.
QString pageNotCarriedMessage(const PageOutcome &page);
// Why an old page's entries could not be read back, one line each.
QString pageUnknownEncoding();
QString pageTooLarge(qint64 bytes, qint64 limit);
QString pageNoEntries();
QString pageEntryNotClosed(int line);
QString pageEntryWithoutLink(int line);
QString pageMarkerOutOfPlace(int line);
// The old page could not be opened for reading.
QString pageNotReadable(const QString &path);
// The file of kept entry blocks is larger than any page it could come from.
QString keptBlocksTooLarge(const QString &path, qint64 bytes);
// The run's message for any failure other than a missing path.
QString failureMessage(const QString &description, int number, const QString &source);
} // namespace Texts

inline void showError(MessageSink &sink, const QString &text)
{
    sink.showMessage(MessageIcon::Error, Texts::CaptionError, text);
}
