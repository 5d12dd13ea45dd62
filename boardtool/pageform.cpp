#include "pageform.h"

#include <QGridLayout>
#include <QPainter>
#include <QPalette>

namespace {

constexpr Qt::WindowFlags kUndockedFlags = Qt::Window | Qt::FramelessWindowHint;

}  // namespace

TPageForm::TPageForm(const QString& objectName) : QWidget(nullptr, kUndockedFlags) {
    setObjectName(objectName);
    // Docked, a page covers its host: the host's own texts must not show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TPageForm::dock(QWidget* host) {
    setParent(host, Qt::Widget);
    // Every host lays its page over the whole client area, above the host's
    // own hint text.
    if (auto* grid = qobject_cast<QGridLayout*>(host->layout())) {
        grid->addWidget(this, 0, 0);
    }
    raise();
    show();
}

void TPageForm::undock() {
    hide();
    if (QWidget* host = parentWidget(); host != nullptr && host->layout() != nullptr) {
        host->layout()->removeWidget(this);
    }
    setParent(nullptr, kUndockedFlags);
}

TPageForm::BusyScope::BusyScope(TPageForm& page) : page_(page) {
    if (page_.busyDepth_++ == 0) emit page_.busy(true);
}

TPageForm::BusyScope::~BusyScope() {
    if (--page_.busyDepth_ == 0) emit page_.busy(false);
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

void TPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

bool TPanel::holdsPage() const {
    for (const TPageForm* page : findChildren<TPageForm*>(Qt::FindDirectChildrenOnly)) {
        if (!page->isHidden()) return true;
    }
    return false;
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The caption is for the empty host only.
    if (caption_.isEmpty() || holdsPage()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}
