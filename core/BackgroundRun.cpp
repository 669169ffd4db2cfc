#include "core/BackgroundRun.h"

#include <QThread>

#include <memory>
#include <optional>

// Carries the run's calls over to the view's thread. Calls that only show something are
// queued and the run goes on; a message waits until the view has shown it, or until the
// window goes away (then nothing more is shown).
class BackgroundRun::Relay : public RunView {
public:
    Relay(RunView &view, QObject *context) : m_view(view), m_context(context) {}

    void detach()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_detached = true;
        }
        m_shown.notify_all();
    }

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        std::unique_lock lock(m_mutex);
        if (m_detached)
            return;
        const quint64 ticket = ++m_messagesAsked;
        post([this, icon, caption, text, ticket] {
            m_view.showMessage(icon, caption, text);
            {
                const std::lock_guard lock(m_mutex);
                m_messagesShown = ticket;
            }
            m_shown.notify_all();
        });
        m_shown.wait(lock, [&] { return m_detached || m_messagesShown >= ticket; });
    }
    // Waits for the answer as for a message; a window gone cancels the run.
    LocationAnswer askAboutLocation(int count) override
    {
        std::unique_lock lock(m_mutex);
        if (m_detached)
            return LocationAnswer::Cancel;
        const auto answer = std::make_shared<std::optional<LocationAnswer>>();
        post([this, count, answer] {
            const LocationAnswer given = m_view.askAboutLocation(count);
            {
                const std::lock_guard lock(m_mutex);
                *answer = given;
            }
            m_shown.notify_all();
        });
        m_shown.wait(lock, [&] { return m_detached || answer->has_value(); });
        return answer->value_or(LocationAnswer::Cancel);
    }
    void focusControl(FocusTarget target) override
    {
        post([this, target] { m_view.focusControl(target); });
    }
    void showPictures(const PictureSet &pictures) override
    {
        post([this, pictures] { m_view.showPictures(pictures); });
    }
    void showProgressBar(int minimum, int maximum) override
    {
        post([this, minimum, maximum] { m_view.showProgressBar(minimum, maximum); });
    }
    void setProgressValue(int value) override
    {
        post([this, value] { m_view.setProgressValue(value); });
    }
    void hideProgressBar() override
    {
        post([this] { m_view.hideProgressBar(); });
    }
    void setStatusText(const QString &text) override
    {
        post([this, text] { m_view.setStatusText(text); });
    }

private:
    // Queued on the context's thread; dropped with the context if it is destroyed first.
    template <typename Call>
    void post(Call &&call)
    {
        QMetaObject::invokeMethod(m_context, std::forward<Call>(call), Qt::QueuedConnection);
    }

    RunView &m_view;
    QObject *m_context;
    std::mutex m_mutex;
    std::condition_variable m_shown;
    quint64 m_messagesAsked = 0;
    quint64 m_messagesShown = 0;
    bool m_detached = false;
};

BackgroundRun::BackgroundRun(const ImageList &list, PictureSet pictures, RunView &view,
                             DestinationFileSystem &destinationFiles, QObject *parent)
    : QObject(parent), m_relay(std::make_unique<Relay>(view, this)),
      m_run(list, std::move(pictures), *m_relay, destinationFiles)
{
}

BackgroundRun::~BackgroundRun()
{
    m_relay->detach();
    if (m_thread)
        m_thread->wait();
}

void BackgroundRun::start(const RunRequest &request)
{
    Q_ASSERT(!m_thread);
    m_request = request;
    m_thread.reset(QThread::create([this] { m_result = m_run.run(m_request); }));
    // Queued behind every call the run posted before it ended.
    connect(m_thread.get(), &QThread::finished, this, &BackgroundRun::finished, Qt::QueuedConnection);
    m_thread->start();
}
