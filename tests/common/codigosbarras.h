#pragma once

#include <QString>
#include <QStringList>

// The barcodes zbar reads in a picture, as "TYPE:data" ("CODE-128/GS1:..."
// for a symbol that starts with FNC1), sorted; `erro` says why it could not
// look (empty when it looked, whatever it found).
QStringList LerCodigos(const QString &png, QString &erro);
