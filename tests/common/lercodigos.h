/*
 * Runs the zbarimg command on a picture and turns the XML it prints into a sorted list. An empty
 * list can mean no barcode or a failure, so callers tell them apart by `erro`; it is written only
 * on failure and should be empty beforehand.
 */
#pragma once

#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

// The barcodes zbar reads in a picture, as "TYPE:data" ("CODE-128/GS1:..."
// for a symbol that starts with FNC1); `erro` says why it could not look.
inline QStringList LerCodigos(const QString &png, QString &erro)
{
    QProcess p;
    p.start(QStringLiteral("zbarimg"),
            {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--xml"), png});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        erro = QStringLiteral("zbarimg did not run: ") + p.errorString();
        return {};
    }
    if (p.exitCode() != 0 && p.exitCode() != 4) { // 4: nothing found
        erro = QStringLiteral("zbarimg failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    QStringList lidos;
    QString tipo;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("symbol")) {
            // The type is held until the data element of the same symbol is met: a CODE-128 symbol
            // with the GS1 modifier and data 0112345 is listed as CODE-128/GS1:0112345.
            tipo = xml.attributes().value(QLatin1String("type")).toString();
            if (xml.attributes().value(QLatin1String("modifiers")).toString().split(',').contains("GS1"))
                tipo += QStringLiteral("/GS1");
        } else if (xml.name() == QLatin1String("data")) {
            const bool base64 = xml.attributes().value(QLatin1String("format")) == QLatin1String("base64");
            const QString texto = xml.readElementText();
            lidos << tipo + u':' +
                         (base64 ? QString::fromUtf8(QByteArray::fromBase64(texto.toLatin1())) : texto);
        }
    }
    if (xml.hasError())
        erro = QStringLiteral("zbarimg's XML: ") + xml.errorString();
    lidos.sort();
    return lidos;
}
