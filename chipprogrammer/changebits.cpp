#include "changebits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <utility>

#include "avrdude/registerread.h"
#include "avrdude/registertext.h"
#include "gui/dialogs.h"
#include "gui/guardedslot.h"
#include "translation/formregistry.h"
#include "uprogrammer.h"


namespace korvalis {

std::string_view moduleClassOf(BitsModule module) {
    return module == BitsModule::Fuses ? kFuseModule : kLockBitModule;
}

const ResourceString& captionOf(BitsModule module) {
    return module == BitsModule::Fuses ? strFuses : strLockBits;
}


std::string hexValueText(const TRegisterItem& item) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::uint32_t value = item.GetRealValue();
    std::string text = "0x";
    for (int nibble = 2 * item.FLength - 1; nibble >= 0; --nibble) {
        const int shift = 4 * nibble;
        text += shift < 32 ? kDigits[(value >> shift) & 0xFu] : '0';
    }
    return text;
}

std::string bitsText(const ModuleRows& rows, const LeftOut& leftOut) {
    std::string text;
    for (const RegisterRow& row : rows) {
        if (leftOut.contains(row.item.get())) continue;
        text += "  " + row.name + ": " + hexValueText(*row.item) + "\r";
    }
    return text;
}

LeftOut takeText(ModuleRows& rows, std::string_view text) {
    const std::vector<avrdude::RegisterLine> lines = avrdude::registerLines(text);
    LeftOut leftOut;
    for (RegisterRow& row : rows) {
        const auto first = std::find_if(lines.begin(), lines.end(),
                                        [&](const auto& line) { return line.name == row.name; });
        if (first != lines.end() && first->value) {
            row.item->SetRealValue(*first->value);
        } else {
            leftOut.insert(row.item.get());
        }
    }
    return leftOut;
}

}  // namespace korvalis

namespace {

using korvalis::TBitFieldItem;
using korvalis::TEnumeratorItem;
using korvalis::TFuseItem;
using korvalis::TRegisterItem;

// The form as designed: client area, the header's sections, the row heights.
constexpr QRect kDesignedBounds(384, 182, 452, 450);
constexpr int kFuseSectionWidth = 100;
constexpr int kValueSectionWidth = 300;
constexpr int kRowHeight = 19;
constexpr int kEnumeratorRowHeight = 24;
constexpr int kFontPixels = 13;
constexpr int kDropDownCount = 20;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

template <typename T>
T* named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A row of the tree and the item behind it: a register row has only its
// register, a field row its field item too.
class FuseNode : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    FuseNode(const std::string& name, TRegisterItem* reg, TFuseItem* field)
        : QTreeWidgetItem(kType), registerItem(reg), fieldItem(field) {
        setText(0, qtext(name));
        setToolTip(0, qtext(name));
        const bool multiValue = dynamic_cast<TEnumeratorItem*>(field) != nullptr;
        setSizeHint(0, QSize(0, multiValue ? kEnumeratorRowHeight : kRowHeight));
    }

    TRegisterItem* const registerItem;
    TFuseItem* const fieldItem;
};

const FuseNode* nodeOf(const QTreeWidgetItem* item) {
    return item != nullptr && item->type() == FuseNode::kType ? static_cast<const FuseNode*>(item)
                                                              : nullptr;
}

// The register tree. Rows that are not selected are painted here: no
// indentation, no branches, the value column from the left edge of the
// header's second section on. The selected row keeps the view's own look and
// carries the in-place control in its value column.
class FuseTree : public QTreeWidget {
public:
    FuseTree(QWidget* parent, const QHeaderView* header, const korvalis::LeftOut& leftOut)
        : QTreeWidget(parent), header_(header), leftOut_(leftOut) {}

    // The full width of a row, in viewport coordinates.
    QRect rowRect(const QTreeWidgetItem* item) const {
        const QRect r = visualItemRect(item);
        return QRect(0, r.top(), viewport()->width(), r.height());
    }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
        const FuseNode* node = nodeOf(itemFromIndex(index));
        if (node == nullptr || selectionModel()->isSelected(index)) {
            QTreeWidget::drawRow(painter, option, index);
            return;
        }
        const QRect r(0, option.rect.top(), viewport()->width(), option.rect.height());
        const int w = header_->sectionSize(0);
        const QFontMetrics metrics(font(), painter->device());
        // The vertical centre of a text line within the row.
        const int centred = r.top() + (r.height() - metrics.height()) / 2;
        auto textAt = [&](int x, int top, const QString& text) {
            painter->drawText(QPoint(x, top + metrics.ascent()), text);
        };

        painter->save();
        const QColor fill =
            palette().color(node->fieldItem == nullptr ? QPalette::Midlight : QPalette::Base);
        painter->setPen(fill);
        painter->setBrush(fill);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->setFont(font());
        painter->setPen(palette().color(QPalette::Text));
        textAt(r.left() + 4, centred, node->text(0));

        if (node->fieldItem == nullptr && leftOut_.contains(node->registerItem)) {
            // Its value is nobody's choice: no byte is shown, none is written.
            QFont note = font();
            note.setItalic(true);
            painter->setFont(note);
            textAt(w + 4, r.top(), qtext(uprogrammer::strRegisterNotInText.text()));
        } else if (node->fieldItem == nullptr) {
            textAt(w + 4, r.top(), qtext(korvalis::hexValueText(*node->registerItem)));
        } else if (const auto* flag = dynamic_cast<const TBitFieldItem*>(node->fieldItem)) {
            textAt(w + 22, r.top(), qtext(flag->FDescription));
            QStyleOptionButton box;
            box.palette = palette();
            box.rect = QRect(QPoint(w + 4, r.top() + 2), QPoint(w + 17, r.bottom() - 2));
            box.state = QStyle::State_Enabled | (flag->GetValue() ? QStyle::State_On
                                                                  : QStyle::State_Off);
            style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
        } else if (const auto* values = dynamic_cast<const TEnumeratorItem*>(node->fieldItem)) {
            textAt(w + 4, centred, qtext(values->GetValueName()));
        }
        painter->restore();
    }

private:
    const QHeaderView* header_;
    const korvalis::LeftOut& leftOut_;
};

}  // namespace

TfChangeBits::TfChangeBits(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fChangeBits"));
    korvalis::Forms::add(this, "TfChangeBits");
    setGeometry(kDesignedBounds);

    hcFuses = named(new QHeaderView(Qt::Horizontal, this), "hcFuses");
    auto* sections = new QStandardItemModel(0, 2, hcFuses);
    sections->setHorizontalHeaderLabels({QStringLiteral("Fuse"), QStringLiteral("Value")});
    hcFuses->setModel(sections);
    hcFuses->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hcFuses->setSectionsMovable(false);
    hcFuses->setSectionsClickable(false);
    hcFuses->setStretchLastSection(false);
    hcFuses->setSectionResizeMode(QHeaderView::Interactive);
    hcFuses->resizeSection(0, kFuseSectionWidth);
    hcFuses->resizeSection(1, kValueSectionWidth);
    hcFuses->setFocusPolicy(Qt::ClickFocus);

    auto* tree = new FuseTree(this, hcFuses, leftOut_);
    tvFuses = named(tree, "tvFuses");
    tvFuses->setColumnCount(1);
    tvFuses->setHeaderHidden(true);
    tvFuses->header()->setStretchLastSection(true);
    tvFuses->setRootIsDecorated(true);
    tvFuses->setItemsExpandable(true);
    tvFuses->setUniformRowHeights(false);
    tvFuses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFuses->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFuses->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFuses->setAllColumnsShowFocus(true);
    QFont font = tvFuses->font();
    font.setPixelSize(kFontPixels);
    tvFuses->setFont(font);
    // The selection is hidden while the tree has no focus.
    QPalette colours = tvFuses->palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Text));
    tvFuses->setPalette(colours);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = named(new QPushButton(caption, this), name);
        // Enter in an in-place control must not close the dialog.
        b->setAutoDefault(false);
        return b;
    };
    bOK = button("bOK", QStringLiteral("OK"));
    bAbort = button("bAbort", QStringLiteral("Abbrechen"));
    bRead = button("bRead", QStringLiteral("lesen"));
    bRead->hide();
    setTabOrder(tvFuses, bOK);
    setTabOrder(bOK, bAbort);
    setTabOrder(bAbort, bRead);
    hcFuses->setFocus();

    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAbort, &QPushButton::clicked, this, &QDialog::reject);
    connect(bRead, &QPushButton::clicked, this, korvalis::guardedSlot(this, &TfChangeBits::bReadClick));
    connect(hcFuses, &QHeaderView::sectionResized, this, &TfChangeBits::hcFusesSectionResize);
    connect(tvFuses, &QTreeWidget::itemSelectionChanged, this,
            &TfChangeBits::tvFusesSelectionChanged);
    // Rows move when a register opens or closes: the in-place control follows
    // its row, or goes when the row is hidden.
    auto rowsMoved = [this] {
        if (aEdit == nullptr) return;
        const QList<QTreeWidgetItem*> selected = tvFuses->selectedItems();
        QTreeWidgetItem* parentRow = selected.isEmpty() ? nullptr : selected.first()->parent();
        if (parentRow != nullptr && !parentRow->isExpanded()) {
            tvFuses->clearSelection();
            return;
        }
        if (!selected.isEmpty()) placeInPlaceControl(selected.first());
    };
    connect(tvFuses, &QTreeWidget::itemExpanded, this, rowsMoved);
    connect(tvFuses, &QTreeWidget::itemCollapsed, this, rowsMoved);

    layoutControls();
}

TfChangeBits::~TfChangeBits() {
    clearTree();
    korvalis::Forms::remove(this);
}

// The anchors as designed: the header and the tree follow the right edge,
// the tree the bottom edge too; OK and Abbrechen stay at the bottom right,
// lesen at the bottom left.
void TfChangeBits::layoutControls() {
    const int w = width();
    const int h = height();
    hcFuses->setGeometry(12, 10, w - 24, 23);
    tvFuses->setGeometry(12, 32, w - 21, h - 81);
    bOK->setGeometry(w - 116, h - 39, 104, 28);
    bAbort->setGeometry(w - 235, h - 39, 112, 28);
    bRead->setGeometry(12, h - 39, 80, 28);
}

void TfChangeBits::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
    FormResize();
}

void TfChangeBits::setRegisterReader(korvalis::RegisterReader reader) {
    reader_ = std::move(reader);
    bRead->setVisible(static_cast<bool>(reader_));
}

std::optional<std::string> TfChangeBits::Edit(const std::filesystem::path& partFile,
                                              const std::string& partType,
                                              korvalis::BitsModule module,
                                              const std::optional<std::string>& shown) {
    Open(partFile, partType, module, shown);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return Text();
}

void TfChangeBits::Open(const std::filesystem::path& partFile, const std::string& partType,
                        korvalis::BitsModule module, const std::optional<std::string>& shown) {
    // Read first: a faulty file leaves the tree as it was.
    std::optional<korvalis::ModuleRows> rows =
        korvalis::readModule(partFile, korvalis::moduleClassOf(module));
    clearTree();
    // Without the module there is nothing of this part to show; the rows of
    // an earlier opening may be another part's.
    if (rows) rows_ = std::move(*rows);
    // Lines of registers the module lacks have no row.
    if (shown && !shown->empty()) leftOut_ = korvalis::takeText(rows_, *shown);
    partType_ = partType;
    buildTree();
    setWindowTitle(qtext(korvalis::captionOf(module).text()));
}

std::string TfChangeBits::Text() const { return korvalis::bitsText(rows_, leftOut_); }

// The in-place control goes first and the rows next, so that nothing is
// left that could reach the items when they are released.
void TfChangeBits::clearTree() {
    delete aEdit;
    aEdit = nullptr;
    tvFuses->clear();
    leftOut_.clear();
    rows_.clear();
}

void TfChangeBits::buildTree() {
    for (korvalis::RegisterRow& reg : rows_) {
        TRegisterItem* item = reg.item.get();
        // A change the user makes chooses the register's value.
        item->OnChange = [this, item] {
            leftOut_.erase(item);
            tvFuses->viewport()->update();
        };
        auto* node = new FuseNode(reg.name, item, nullptr);
        tvFuses->addTopLevelItem(node);
        for (korvalis::FieldRow& field : reg.fields) {
            node->addChild(new FuseNode(field.name, item, field.item.get()));
        }
        node->setExpanded(true);
    }
}

TRegisterItem* TfChangeBits::registerOf(const QTreeWidgetItem* node) const {
    const FuseNode* row = nodeOf(node);
    return row != nullptr && row->fieldItem == nullptr ? row->registerItem : nullptr;
}

TFuseItem* TfChangeBits::fieldOf(const QTreeWidgetItem* node) const {
    const FuseNode* row = nodeOf(node);
    return row != nullptr ? row->fieldItem : nullptr;
}

void TfChangeBits::FormResize() { tvFuses->clearSelection(); }

void TfChangeBits::hcFusesSectionResize() {
    tvFuses->clearSelection();
    tvFuses->viewport()->update();
}

void TfChangeBits::tvFusesSelectionChanged() {
    delete aEdit;
    aEdit = nullptr;
    const QList<QTreeWidgetItem*> selected = tvFuses->selectedItems();
    if (selected.isEmpty()) return;
    aEdit = createInPlaceControl(selected.first());
    if (aEdit == nullptr) return;
    placeInPlaceControl(selected.first());
    aEdit->show();
}

// Each control shows the item's state before its change signal is bound, so
// creating it changes nothing.
QWidget* TfChangeBits::createInPlaceControl(QTreeWidgetItem* node) {
    const FuseNode* row = nodeOf(node);
    if (row == nullptr) return nullptr;
    QWidget* host = tvFuses->viewport();

    if (row->fieldItem == nullptr) {
        TRegisterItem* item = row->registerItem;
        auto* edit = new QLineEdit(host);
        edit->hide();
        edit->setText(qtext(korvalis::hexValueText(*item)));
        connect(edit, &QLineEdit::textChanged, edit,
                [item](const QString& text) { item->ChangeValue(text.toStdString()); });
        return edit;
    }
    if (auto* flag = dynamic_cast<TBitFieldItem*>(row->fieldItem)) {
        auto* box = new QCheckBox(qtext(flag->FDescription), host);
        box->hide();
        box->setChecked(flag->GetValue());
        box->setAutoFillBackground(true);
        box->setBackgroundRole(QPalette::Window);
        // The tree's own highlight is blanked while it lacks the focus.
        QPalette colours = box->palette();
        colours.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
        box->setPalette(colours);
        connect(box, &QCheckBox::toggled, box, [flag](bool checked) { flag->ChangeValue(checked); });
        return box;
    }
    if (auto* values = dynamic_cast<TEnumeratorItem*>(row->fieldItem)) {
        auto* combo = new QComboBox(host);
        combo->hide();
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Typing reaches the model as typed, not completed to a name.
        combo->setCompleter(nullptr);
        combo->setMaxVisibleItems(kDropDownCount);
        for (const std::string& name : values->FNamesList) combo->addItem(qtext(name));
        const QString current = qtext(values->GetValueName());
        combo->setCurrentIndex(current.isEmpty() ? -1 : combo->findText(current));
        combo->setEditText(current);
        connect(combo, &QComboBox::editTextChanged, combo,
                [values](const QString& text) { values->ChangeValue(text.toStdString()); });
        return combo;
    }
    return nullptr;
}

// Left edge at the value column, the rest of the row's width and its height.
void TfChangeBits::placeInPlaceControl(QTreeWidgetItem* node) {
    const QRect r = static_cast<FuseTree*>(tvFuses)->rowRect(node);
    const int w = hcFuses->sectionSize(0);
    aEdit->setGeometry(w + 4, r.top(), r.left() + r.width() - w - 4, r.height());
}

void TfChangeBits::bReadClick() {
    if (!reader_) return;
    bRead->setEnabled(false);
    auto finish = [this] {
        tvFuses->viewport()->update();
        bRead->setEnabled(true);
    };
    try {
        for (korvalis::RegisterRow& reg : rows_) {
            if (!korvalis::registerMemory(reg.name)) continue;
            reg.item->SetRealValue(reader_(partType_, reg.name));
            // The chip's own value is written back as read.
            leftOut_.erase(reg.item.get());
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
