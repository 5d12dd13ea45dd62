// The fuse and lock-bit editor: a tree of one module's registers, one row per
// register and one per bit field, with an in-place control in the value
// column of the selected row and a button that reads the registers from the
// chip.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "avrdude/registers.h"
#include "messages.h"
#include "partmodel/partfile.h"

class QHeaderView;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvalis {

inline const ResourceString strFuses{"uprogrammer", "strFuses", "Fuses"};
inline const ResourceString strLockBits{"uprogrammer", "strLockBits", "Lock Bits"};

// The module class searched in the part file: "FUSE" or "LOCKBIT".
std::string_view moduleClassOf(BitsModule module);
// The dialog's caption: strFuses or strLockBits.
const ResourceString& captionOf(BitsModule module);

// Reads one register of the chip: the part id that avrdude knows and the
// register's name as the part file gives it (LOW, HIGH, EXTENDED, LOCKBIT);
// returns the register's byte. Any failure (avrdude missing, no chip, no
// byte written) is thrown. The editor asks only for registers that avrdude
// has a memory for.
using RegisterReader =
    std::function<std::uint8_t(const std::string& partType, const std::string& registerName)>;

// "0x" and the register's real value, two upper-case hex digits per byte.
std::string hexValueText(const TRegisterItem& item);

// The registers of a text to confirm that the text gives no value.
using LeftOut = std::set<const TRegisterItem*>;

// The register rows of a module as the editor writes them: per register two
// blanks, its name, ": 0x", its value in two upper-case hex digits, one CR;
// the registers left out are passed over.
std::string bitsText(const ModuleRows& rows, const LeftOut& leftOut = {});

// Takes a text to confirm into the rows: each register gets the value of
// the first line that names it, when that fits a byte. The others, which
// the text does not give a value, are returned: nobody chose a byte for
// them, so they are written only once the user sets them.
LeftOut takeText(ModuleRows& rows, std::string_view text);

}  // namespace korvalis

class TfChangeBits : public QDialog {
    Q_OBJECT
public:
    explicit TfChangeBits(QWidget* parent = nullptr);
    ~TfChangeBits() override;

    // What the main window's "..." buttons run: builds the tree of the part
    // file's module, shows the dialog modally under the module's caption and
    // returns the text of its registers when it is closed with OK, nothing
    // otherwise. A part file that cannot be read or holds a bad number
    // throws before the dialog is shown, with the tree left as it was.
    // Every register starts at 0xFF, or with `shown`, a text to confirm, at
    // the value that text gives it; a register the text gives no value stays
    // out of the text written on OK until it is changed or read from the
    // chip. An empty `shown` holds nothing to confirm.
    std::optional<std::string> Edit(const std::filesystem::path& partFile,
                                    const std::string& partType, korvalis::BitsModule module,
                                    const std::optional<std::string>& shown = std::nullopt);

    // The two steps of Edit apart. Open builds the tree and sets the
    // caption; Text is the text of the tree's registers. A file without the
    // module gives an empty tree.
    void Open(const std::filesystem::path& partFile, const std::string& partType,
              korvalis::BitsModule module, const std::optional<std::string>& shown = std::nullopt);
    std::string Text() const;

    // How bRead reaches the chip. Without a reader the button is not shown.
    void setRegisterReader(korvalis::RegisterReader reader);

    // Handlers.
    void bReadClick();
    void FormResize();
    void hcFusesSectionResize();
    void tvFusesSelectionChanged();

    // The in-place control of the selected row, or null.
    QWidget* inPlaceControl() const { return aEdit; }
    // The register or field item behind a row, null for none.
    korvalis::TRegisterItem* registerOf(const QTreeWidgetItem* node) const;
    korvalis::TFuseItem* fieldOf(const QTreeWidgetItem* node) const;

    QPushButton* bRead;
    QPushButton* bOK;
    QPushButton* bAbort;
    QHeaderView* hcFuses;
    QTreeWidget* tvFuses;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();
    void clearTree();
    void buildTree();
    QWidget* createInPlaceControl(QTreeWidgetItem* node);
    void placeInPlaceControl(QTreeWidgetItem* node);

    QWidget* aEdit = nullptr;
    korvalis::ModuleRows rows_;
    korvalis::LeftOut leftOut_;
    std::string partType_;
    korvalis::RegisterReader reader_;
};

