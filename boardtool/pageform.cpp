#include "pageform.h"

#include <QGridLayout>
#include <QPainter>

namespace {

constexpr Qt::WindowFlags kUndockedFlags = Qt::Window | Qt::FramelessWindowHint;

}  // namespace

TPageForm::TPageForm(const QString& objectName) : QWidget(nullptr, kUndockedFlags) {
    setObjectName(objectName);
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

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

void TPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (caption_.isEmpty()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}
