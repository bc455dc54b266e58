/*
 * Implements the schematic control. It owns one Document at a time and swaps it only through
 * replaceDocument. It paints the current page scaled by the zoom. It turns mouse presses and
 * releases into click, right-click and double-click handler calls that carry the object under the
 * mouse. Setting a file name loads into a fresh Document first and swaps it in only after the load
 * succeeds, so a failed load leaves the shown document alone. Handlers are copied before they run,
 * so one may replace itself or the document during its own call.
 */
#include "platform/schematic/DocumentView.h"

#include "platform/classlib/Exception.h"
#include "platform/schematic/Renderer.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

namespace schematic {

DocumentView::DocumentView(QWidget *parent) : QWidget(parent)
{
    // The paint event fills the whole widget itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    replaceDocument(new Document(this));
}

DocumentView::~DocumentView() = default;

QString DocumentView::fileName() const
{
    return m_document->fileName();
}

void DocumentView::setFileName(const QString &fileName)
{
    if (fileName.isEmpty()) {
        newDocument();
        return;
    }
    // Only the suffix is checked, ignoring case, so "a.SDE" is refused too, before any file is
    // read.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("sde"), Qt::CaseInsensitive) == 0)
        throw classlib::Exception(QStringLiteral("Файл схемы «%1» не открыт: формат .sde не поддерживается, "
                                                 "сохраните схему в формате .xsde")
                                      .arg(fileName));
    auto *doc = new Document(this);
    try {
        doc->load(fileName);
    } catch (...) {
        // The half-loaded document is freed and the exception passed on; m_document was never
        // touched.
        delete doc;
        throw;
    }
    replaceDocument(doc);
    raiseDocCreate();
}

void DocumentView::newDocument()
{
    replaceDocument(new Document(this));
    raiseDocCreate();
}

void DocumentView::replaceDocument(Document *document)
{
    Document *old = m_document.data();
    m_document = document;
    // Every replacement starts again on the first page.
    m_currentPage = 0;
    // Parameter writes arrive in bursts from bindings; update() folds them into one paint.
    connect(document, &Document::changed, this, qOverload<>(&QWidget::update));
    // The old document is deleted only after m_document points at the new one, so nothing reads a
    // freed document; its connection to update goes with it.
    delete old;
    updateGeometry();
    update();
}

void DocumentView::raiseDocCreate()
{
    if (m_onDocCreate) {
        // A copy, so a handler that sets a new OnDocCreate still finishes its own run.
        DocCreateHandler handler = m_onDocCreate;
        classlib::guarded([&] { handler(this, m_document.data()); });
    }
}

Page *DocumentView::page() const
{
    return m_document->pages().item(m_currentPage);
}

void DocumentView::setCurrentPage(int index)
{
    if (index == m_currentPage)
        return;
    m_currentPage = index;
    updateGeometry();
    update();
}

void DocumentView::setZoom(double zoom)
{
    // The negated test refuses NaN as well as zero and negative values.
    if (!(zoom > 0) || zoom == m_zoom)
        return;
    m_zoom = zoom;
    updateGeometry();
    update();
}

QPointF DocumentView::toPage(const QPoint &widgetPos) const
{
    // Widget point (200, 100) at zoom 2 gives page point (100, 50).
    return QPointF(widgetPos) / m_zoom;
}

Object *DocumentView::objectAt(const QPoint &widgetPos) const
{
    const Page *p = page();
    return p ? p->objectAt(toPage(widgetPos)) : nullptr;
}

QSize DocumentView::sizeHint() const
{
    // An 800 by 600 page at zoom 1.5 asks for 1200 by 900, with any fraction cut off; with no page
    // the hint is 400 by 300.
    if (const Page *p = page())
        return QSize(int(p->width() * m_zoom), int(p->height() * m_zoom));
    return QSize(400, 300);
}

void DocumentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // When page() gives null, only the window colour is painted.
    if (const Page *p = page()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling here lets paintPage work in page units.
        painter.scale(m_zoom, m_zoom);
        paintPage(painter, *p);
    }
}

void DocumentView::raiseDocEvent(const DocEventHandler &handler, const QPoint &widgetPos, Qt::MouseButton button)
{
    if (!handler)
        return;
    // The handler may replace itself or reopen the file: call a copy, with the event built
    // before, so it never runs on freed state.
    const DocEventHandler call = handler;
    const UiEventInfo info(objectAt(widgetPos), toPage(widgetPos), button);
    QPointer<Document> doc = m_document;
    classlib::guarded([&] { call(this, doc.data(), info); });
}

void DocumentView::mousePressEvent(QMouseEvent *event)
{
    m_pressed |= event->button();
    event->accept();
}

void DocumentView::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    // A release whose press this widget did not see, or has already used, raises nothing.
    if (!(m_pressed & button))
        return;
    m_pressed &= ~button;
    event->accept();
    // Releasing outside the widget cancels the click, though the button is still cleared above.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (button == Qt::LeftButton)
        raiseDocEvent(m_onDocClick, event->position().toPoint(), button);
    else if (button == Qt::RightButton)
        raiseDocEvent(m_onDocRightClick, event->position().toPoint(), button);
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click: the release that follows is not a new click.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Clearing the left bit makes the following release return early instead of raising a click as
    // well.
    m_pressed &= ~Qt::LeftButton;
    raiseDocEvent(m_onDocDblClick, event->position().toPoint(), Qt::LeftButton);
}

} // namespace schematic
