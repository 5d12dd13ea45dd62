#include "pages.h"

TfUSBAsp::TfUSBAsp() : TPageForm(QStringLiteral("fUSBAsp")) {}
TfUSBAsp::~TfUSBAsp() = default;

TfI2CLogger::TfI2CLogger() : TPageForm(QStringLiteral("fI2CLogger")) {}
TfI2CLogger::~TfI2CLogger() = default;

TfBitbanging::TfBitbanging() : TPageForm(QStringLiteral("fBitbanging")) {}
TfBitbanging::~TfBitbanging() = default;
