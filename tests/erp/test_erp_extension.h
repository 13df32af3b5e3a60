// The ERP stand-in as the station meets it: erp-db builds the database folder, the extension gives each
// connection Oracle's built-ins and package calls.
#pragma once

#include <QObject>
#include <QTemporaryDir>

class ErpExtensionTest : public QObject
{
    Q_OBJECT

private:
    QString folder(const QString &name) const { return temp_.filePath(name); }
    static QString mainFile(const QString &dir) { return dir + QStringLiteral("/erp.sqlite"); }
    void seedTranslations();

    QTemporaryDir temp_;
    QString demoDir_;
    QString sequenceDir_;
    QString translationDir_;

private slots:
    void initTestCase();

    // sequences and session state (test_erp_extension.cpp)
    void nextval_data();
    void nextval();
    void nextvalErrors_data();
    void nextvalErrors();
    void nextvalAcrossConnectionsAndRows();
    void sessionState_data();
    void sessionState();
    void setEmpresa_data();
    void setEmpresa();
    void setRole_data();
    void setRole();
    void extensionPath();

    // server clock, package calls and the view on the session user (test_erp_packages.cpp)
    void sysdate_data();
    void sysdate();
    void mensagemErro_data();
    void mensagemErro();
    void setarDataUtilizacao_data();
    void setarDataUtilizacao();
    void nestedErrors_data();
    void nestedErrors();
    void permittedCompanies_data();
    void permittedCompanies();
    void stringToRaw_data();
    void stringToRaw();

    // Oracle's TO_CHAR and RPAD (test_erp_text.cpp)
    void toChar_data();
    void toChar();
    void rpad_data();
    void rpad();

    // erp-db, schema and demo data (test_erp_db.cpp)
    void fileLayout();
    void initAgain_data();
    void initAgain();
    void commandLine_data();
    void commandLine();
    void demoData_data();
    void demoData();
    void indexes_data();
    void indexes();
};

// Each evaluates its argument once: a command or statement must not run again to build the message.
#define VERIFY_RUN(call)                                                                                     \
    do {                                                                                                     \
        const ToolRun run_ = (call);                                                                         \
        QVERIFY2(run_.exitCode == 0, qPrintable(run_.describe()));                                           \
    } while (false)
#define VERIFY_SQL(call)                                                                                     \
    do {                                                                                                     \
        const SqlResult result_ = (call);                                                                    \
        QVERIFY2(result_.ok(), qPrintable(result_.error));                                                   \
    } while (false)
#define VERIFY_OPEN(db) QVERIFY2((db).openError().isEmpty(), qPrintable((db).openError()))
