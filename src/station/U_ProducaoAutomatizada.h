#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

// The station window that runs beside an automated packing line.
class TF_ProducaoAutomatizada : public QWidget
{
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget *parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    QLineEdit *edtestacao = nullptr;
    QLineEdit *edtprogresso = nullptr;
    QPushButton *btnInicio = nullptr;
    QFrame *pnInicio = nullptr;

signals:
    void fechado();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void edtprogressoChange();
};

// The latest station window; null once it is gone.
extern QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;
