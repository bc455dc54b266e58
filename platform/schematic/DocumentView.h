#pragma once
// The schematic control: a widget that holds one document, draws its current page, opens
// a file when FileName is set and reports clicks with the object under the mouse.

#include "platform/schematic/Document.h"
#include "schematicdoc_export.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace schematic {

// The electrical model of the control; its mode is only kept.
class SCHEMATICDOC_EXPORT ElectricModel {
public:
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

private:
    int m_mode = 0;
};

// What a document event carries: the object under the mouse, if any.
class SCHEMATICDOC_EXPORT UiEventInfo {
public:
    UiEventInfo() = default;
    UiEventInfo(Object *touched, const QPointF &position, Qt::MouseButton button)
        : m_touched(touched), m_position(position), m_button(button)
    {
    }
    // Null when the event touched no object (or the object is gone).
    Object *touched() const { return m_touched.data(); }
    // In page units.
    QPointF position() const { return m_position; }
    Qt::MouseButton button() const { return m_button; }

private:
    QPointer<Object> m_touched;
    QPointF m_position;
    Qt::MouseButton m_button = Qt::NoButton;
};

class SCHEMATICDOC_EXPORT DocumentView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)

public:
    using DocCreateHandler = std::function<void(DocumentView *sender, Document *doc)>;
    using DocEventHandler = std::function<void(DocumentView *sender, Document *doc, const UiEventInfo &info)>;

    explicit DocumentView(QWidget *parent = nullptr);
    ~DocumentView() override;

    // The current document; never null. A new view holds an empty one.
    Document *document() const { return m_document; }
    ElectricModel *electricModel() { return &m_electricModel; }

    // The current document's file name.
    QString fileName() const;
    // Opens the file, the name taken as given (a relative one against the working folder),
    // and then raises OnDocCreate with the new document. An empty name makes a new empty
    // document. A file that cannot be read raises classlib::Exception and leaves the
    // current document and its name unchanged.
    void setFileName(const QString &fileName);
    // Replaces the document with a new empty one and raises OnDocCreate.
    void newDocument();

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int index);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // The topmost visible object under a widget point, null when none.
    Object *objectAt(const QPoint &widgetPos) const;
    QPointF toPage(const QPoint &widgetPos) const;

    // The control's event properties: one handler each; setting one replaces the last.
    void setOnDocCreate(DocCreateHandler handler) { m_onDocCreate = std::move(handler); }
    void setOnDocClick(DocEventHandler handler) { m_onDocClick = std::move(handler); }
    void setOnDocRightClick(DocEventHandler handler) { m_onDocRightClick = std::move(handler); }
    void setOnDocDblClick(DocEventHandler handler) { m_onDocDblClick = std::move(handler); }
    const DocCreateHandler &onDocCreate() const { return m_onDocCreate; }
    const DocEventHandler &onDocClick() const { return m_onDocClick; }
    const DocEventHandler &onDocRightClick() const { return m_onDocRightClick; }
    const DocEventHandler &onDocDblClick() const { return m_onDocDblClick; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void replaceDocument(Document *document);
    void raiseDocCreate();
    void raiseDocEvent(const DocEventHandler &handler, const QPoint &widgetPos, Qt::MouseButton button);
    Page *page() const;

    QPointer<Document> m_document;
    ElectricModel m_electricModel;
    int m_currentPage = 0;
    double m_zoom = 1.0;
    Qt::MouseButtons m_pressed;
    DocCreateHandler m_onDocCreate;
    DocEventHandler m_onDocClick;
    DocEventHandler m_onDocRightClick;
    DocEventHandler m_onDocDblClick;
};

} // namespace schematic
