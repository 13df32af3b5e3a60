#pragma once

#include <QTableView>
#include <QWidget>

class QFrame;
class QMenu;
class QToolBar;
class QToolButton;

// A data grid of the plain kind: Enter moves the selection to the next
// column (wrapping) instead of leaving the grid.
class TGradeSimples : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;
};

// The library's window base: fixed border, centred, with a white tool bar
// panel across the top.
class TF_Global_Form5 : public QWidget
{
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget *parent = nullptr);

    QWidget *Panel_ToolBar = nullptr;
    QWidget *Panel_TopToolBar = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QFrame *Bevel_Panel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    // Where the window's own content goes, below the tool bar.
    QWidget *Conteudo = nullptr;

private:
    bool FCentralizado = false;
};

// A simple resizable window: "&Sair" on the tool bar and on Esc, and Enter
// moving on between fields as Tab does.
class TF_Single_Form5 : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget *parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton *B_Sair = nullptr;
    QMenu *PopupMenu1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool TratarEnter(QWidget *foco);
};
