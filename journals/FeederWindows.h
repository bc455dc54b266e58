#pragma once
// What the connections list and the journal of feeder renames share: their buttons at the
// top right above a table that fills the window, and the look of that table. And what every
// journal window shares: it is placed inside the screen's work area.

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <initializer_list>
#include <optional>

class DVclDataSource;
class QPushButton;
class QWidget;
class TzovTableView;

// Lays the buttons out at the top right of the window and the table below them (dates as
// "dd.MM.yy  hh:mm:ss", no status bar); returns the table, a child of the window.
TzovTableView *layOutFeederWindow(QWidget *window, std::initializer_list<QPushButton *> buttons);
// Sorted by the first column, grey rows with darker alternate ones, the selection in the
// rows' colour and widths that rows do not change; then the source's columns take effect.
// Hiding, widths and resize modes are set after this, on the built columns.
void finishFeederTable(TzovTableView *table, DVclDataSource *source);

// Keeps a journal window, frame included, inside the work area of its screen: run when it is
// about to show, it shrinks a window larger than the area (a title bar and a border stand for
// a frame not yet known); once the window manager has framed it, a window standing where it
// was asked to with its frame partly outside the area is moved in. Call it from the window's
// showEvent.
void keepInWorkArea(QWidget *window);
// Where a window's client area goes so that its frame lies inside the work area, or nothing
// when it stays. Judged only for a framed window (the frame told is not the client area) that
// stands where it was asked to: a dialog shown again quickly is told for a moment to stand at
// the screen's origin while the window manager takes it again, and that report is no place to
// move it from. The frame is judged by the client area and the margins as told; margins no
// window manager draws (negative, or more than twice the estimate) are taken as the estimate.
std::optional<QPoint> placeInside(const QRect &client, const QRect &told, const QRect &area, const QMargins &estimate,
                                  const QPoint &asked);
// Places a dialog at the same spot at every opening: its client area centred over its opener's
// window. Qt keeps the place of an earlier opening as the frame's and hands it to the window
// manager as the client's, so the dialog would come lower by its title bar at each opening.
// Call it from the dialog's showEvent, before keepInWorkArea; a dialog without a visible opener
// keeps Qt's own placing.
void placeOverOpener(QWidget *dialog);
