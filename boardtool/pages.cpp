#include "pages.h"

#include "translation/formregistry.h"

TfUSBAsp::TfUSBAsp() : TPageForm(QStringLiteral("fUSBAsp")) { korvalis::Forms::add(this, "TfUSBAsp"); }
TfUSBAsp::~TfUSBAsp() { korvalis::Forms::remove(this); }

TfI2CLogger::TfI2CLogger() : TPageForm(QStringLiteral("fI2CLogger")) { korvalis::Forms::add(this, "TfI2CLogger"); }
TfI2CLogger::~TfI2CLogger() { korvalis::Forms::remove(this); }

TfBitbanging::TfBitbanging() : TPageForm(QStringLiteral("fBitbanging")) { korvalis::Forms::add(this, "TfBitbanging"); }
TfBitbanging::~TfBitbanging() { korvalis::Forms::remove(this); }
