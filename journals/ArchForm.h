#pragma once
// TFormArch: the one archive window of a running project ("Архивы"), opened modally by
// ShowArchive for a parameter selection, a journal kind and a date.

#include "ArchiveView.h"

#include "platform/classlib/Controls.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QToolButton;

// A period entry behind an item of the period box.
struct TveskZovArcPeriod {
    QString caption;
    int kind = 0;
    int count = 0;
    int displayKind = 0;
    int displayCount = 0;
};

class TFormArch : public TForm {
    Q_OBJECT
public:
    // view: the archive view to show (owned); nullptr makes a TArchiveView.
    explicit TFormArch(QObject *owner = nullptr, TArchiveView *view = nullptr);

    TArchiveView *view() const { return m_view; }
    // Kinds: 0 events, 1 the measurement statement, 10 equipment events, others measurements.
    void ShowArchive(const QString &aFilter, int aKind, classlib::TDateTime aDate);

    void FillPeriodBox();
    void ComboBoxPeriodChange();
    void ReloadClick();
    void ChangeDayClick(QToolButton *sender);
    void OptionsClick();
    void PrintClick();
    void ShowCustomBgColorsClick();
    void IsRecorderModeClick();
    void FRExportClick();
    void FormClose();

    const QList<TveskZovArcPeriod> &periods() const { return m_periods; }
    int lastAcceptedIndex() const { return m_lastIndex; }

    QDateTimeEdit *DateBegin = nullptr;
    QDateTimeEdit *DateEnd = nullptr;
    QToolButton *BtnPrevDay = nullptr;
    QToolButton *BtnNextDay = nullptr;
    QComboBox *ComboBoxPeriod = nullptr;
    QToolButton *Reload = nullptr;
    QToolButton *Options = nullptr;
    QToolButton *Print = nullptr;
    QToolButton *sbShowCustomBgColors = nullptr;
    QToolButton *sbIsRecorderMode = nullptr;
    QToolButton *FRExport = nullptr;

protected:
    // Shows the window modally and returns when it is closed.
    virtual void runModal();
    void closeEvent(QCloseEvent *event) override;
    // Esc closes the window, as it closes every modal window of the program.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyEditorDates();

    TArchiveView *m_view;
    class QEventLoop *m_loop = nullptr;
    QList<TveskZovArcPeriod> m_periods;
    int m_lastIndex = 0;
    bool m_filling = false;
    bool m_placed = false;
};
