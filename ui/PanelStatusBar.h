#pragma once

#include <QList>
#include <QWidget>

// A status bar of panels found by key, with a simple-text area: while a simple text is set
// it is shown over the whole bar, otherwise the panels are.
class PanelStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit PanelStatusBar(QWidget *parent = nullptr);

    // Appends a text panel; panels lie side by side from the left edge.
    void addPanel(const QString &key, int width, const QString &text = QString());
    // The panel's place in the bar's own coordinates; a null rectangle for an unknown key.
    QRect panelRect(const QString &key) const;

    QString simpleText() const { return m_simpleText; }
    void setSimpleText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Panel {
        QString key;
        int width;
        QString text;
    };
    QRect rectAt(int index) const;

    QList<Panel> m_panels;
    QString m_simpleText;
};

// Where the progress bar lies over the status bar (window pixels).
QRect progressBarGeometry(const QRect &statusBar, const QRect &progressPanel);
