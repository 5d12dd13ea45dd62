#include "toolhelp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>
#include <string>

#include "firmware/loadertexts.h"
#include "gui/dialogs.h"
#include "gui/guardedslot.h"
#include "helpdepth.h"
#include "platform/programdir.h"
#include "translation/formregistry.h"
#include "uintfstrconsts.h"
#include "platform/utils.h"

namespace {

QString decodeHtml(const QByteArray& bytes) {
    auto encoding = QStringConverter::encodingForHtml(bytes);
    if (!encoding) {
        // Without a declared charset: UTF-8 when the bytes are that, else
        // the Windows-era default of the pages, Latin-1.
        QStringDecoder utf8(QStringConverter::Utf8);
        QString text = utf8(bytes);
        if (!utf8.hasError()) return text;
        encoding = QStringConverter::Latin1;
    }
    QStringDecoder decoder(*encoding);
    return decoder(bytes);
}

// Backslashes become the path delimiter, then doubled delimiters single
// ones, left to right in one pass.
QString normalisedPath(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char(korvalis::PathDelim));
    const QString twice(2, QLatin1Char(korvalis::PathDelim));
    path.replace(twice, QString(QLatin1Char(korvalis::PathDelim)));
    return path;
}

// A name as it stands when a file of that name exists (relative names
// against the working folder), else in the folder of the current page.
QString besideCurrentPage(const QString& name, const QString& oldPath) {
    return QFileInfo::exists(name) ? name : oldPath + name;
}

}  // namespace

THelpViewer::THelpViewer(TfToolHelp* page) : QTextBrowser(page), page_(page) {
    setObjectName(QStringLiteral("HelpViewer"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QFont font(QStringLiteral("default"));
    font.setPointSize(12);
    document()->setDefaultFont(font);
    document()->setDefaultStyleSheet(QStringLiteral("pre, code, tt { font-family: \"Courier New\"; }"));
}

QVariant THelpViewer::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        return page_->HtmlGetImageX(name.toString(QUrl::PreferLocalFile));
    }
    // A page has only the style sheets it holds: one it links or imports
    // could not be weighed before the page is shown (help::refusalOf). An
    // empty sheet, as nothing would let the document read the file itself.
    if (type == QTextDocument::StyleSheetResource) return QVariant(QString());
    return QTextBrowser::loadResource(type, name);
}

TfToolHelp::TfToolHelp() : TPageForm(QStringLiteral("fToolHelp")), openBrowser(korvalis::OpenBrowser) {
    korvalis::Forms::add(this, "TfToolHelp");
    HelpViewer = new THelpViewer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpViewer);
    connect(HelpViewer, &QTextBrowser::anchorClicked, this,
            korvalis::guardedSlot(this, &TfToolHelp::HelpViewerHotClick));
}

TfToolHelp::~TfToolHelp() { korvalis::Forms::remove(this); }

void TfToolHelp::OpenHelp(const QString& FName) {
    const QString fileName = korvalis::ProgramSubDir(QStringLiteral("help")) + korvalis::PathDelim +
                             FName + QStringLiteral(".html");
    std::optional<help::PreparedPage> page;
    if (QFileInfo::exists(fileName)) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(korvalis::FormatMessage(
                ufirmwareload::strFileUnreadable.text(),
                {fileName.toStdString(), file.errorString().toStdString()}));
        }
        // A page that the view could not show within about a second would
        // hold the window; such a page is no help, and nothing of it is
        // shown. One larger than any it shows is not even read.
        if (file.size() <= help::kMaxPageBytes) {
            help::PreparedPage prepared = help::preparePage(decodeHtml(file.readAll()).toStdString());
            if (help::refusalOf(prepared) == help::Refusal::None) {
                page = std::move(prepared);
                OldPath = QFileInfo(fileName).absolutePath() + korvalis::PathDelim;
            }
        }
    }
    if (!page) {
        page = help::preparePage((QStringLiteral("<html><body><p>") +
                                  QString::fromStdString(uintfstrconsts::strNoHelp.text()) +
                                  QStringLiteral("</p></body></html>"))
                                     .toStdString());
    }
    links_ = std::move(page->links);
    HelpViewer->setHtml(QString::fromStdString(page->html));
}

QImage TfToolHelp::HtmlGetImageX(const QString& URL) const {
    QImage image;
    // An image that cannot be loaded stays empty in the page, silently.
    image.load(besideCurrentPage(URL, OldPath));
    return image;
}

void TfToolHelp::HelpViewerHotClick(const QUrl& url) {
    const auto number = help::linkNumber(url.toString().toStdString());
    if (!number || *number >= links_.size()) return;
    const help::Link link = links_[*number];
    const QString address = QString::fromStdString(link.href);
    if (QString::fromStdString(link.target).toUpper() != QStringLiteral("_BLANK")) {
        OpenHelp(address);
        return;
    }
    // A web address goes to the browser as written; it names no file here.
    if (help::isWebAddress(link.href)) {
        openBrowser(link.href);
        return;
    }
    openBrowser(normalisedPath(besideCurrentPage(address, OldPath)).toStdString());
}
