#include "pages.h"

TfUSBAsp* fUSBAsp = nullptr;
TfI2CLogger* fI2CLogger = nullptr;
TfBitbanging* fBitbanging = nullptr;

namespace {

// Each page is the one instance behind its global name while it lives.
template <typename Form>
void forget(Form*& global, Form* form) {
    if (global == form) global = nullptr;
}

}  // namespace

TfUSBAsp::TfUSBAsp() : TPageForm(QStringLiteral("fUSBAsp")) { fUSBAsp = this; }
TfUSBAsp::~TfUSBAsp() { forget(fUSBAsp, this); }

TfI2CLogger::TfI2CLogger() : TPageForm(QStringLiteral("fI2CLogger")) { fI2CLogger = this; }
TfI2CLogger::~TfI2CLogger() { forget(fI2CLogger, this); }

TfBitbanging::TfBitbanging() : TPageForm(QStringLiteral("fBitbanging")) { fBitbanging = this; }
TfBitbanging::~TfBitbanging() { forget(fBitbanging, this); }
