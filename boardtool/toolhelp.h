// The help page: HTML help from the "help" folder beside the program.
#pragma once

#include <QImage>
#include <QTextBrowser>

#include <functional>
#include <string>
#include <vector>

#include "helplinks.h"
#include "pageform.h"

class TfToolHelp;

// The view of the help page. It asks the page for the images of a document.
class THelpViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit THelpViewer(TfToolHelp* page);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    TfToolHelp* page_;
};

class TfToolHelp : public TPageForm {
    Q_OBJECT
public:
    TfToolHelp();
    ~TfToolHelp() override;

    // Shows help page FName, the file FName + ".html" in the help folder, or
    // the no-help document when there is no such file or the view could not
    // show it in bounded time (help::refusalOf); OldPath then stays as it
    // was. A file that exists but cannot be read is an error for the caller.
    void OpenHelp(const QString& FName);

    // The image that a document's image element asks for; empty when it
    // cannot be loaded.
    QImage HtmlGetImageX(const QString& URL) const;

    // A click on a link of the shown document.
    void HelpViewerHotClick(const QUrl& url);

    THelpViewer* HelpViewer;

    // How a link that asks for a new window reaches the web browser.
    std::function<bool(const std::string&)> openBrowser;

    const QString& oldPath() const { return OldPath; }

private:
    QString OldPath;
    std::vector<help::Link> links_;
};
