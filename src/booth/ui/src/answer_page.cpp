/*
 * Shows exam answer pages in an embedded browser and reads the candidate's answers back out of
 * them. Open loads a local file, Clear goes back to a blank page, and Submit runs a script in the
 * page whose JSON result becomes a PageSubmission. Requests go through an interceptor on the
 * profile, so the files a page loads have to lie below the temp folder. Submit returns before its
 * result exists; the answers arrive later through the callback.
 */
#include "lumora/booth/ui/answer_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace lumora::booth::ui {

namespace {

// Every request of a page: files below the temp folder and about:blank pass, anything else
// (remote addresses, other files) is blocked.
class TempFolderOnly : public QWebEngineUrlRequestInterceptor {
 public:
  TempFolderOnly(std::filesystem::path folder, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), folder_(std::move(folder)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    // data URLs pass along with about: neither names a file or host that could be compared with
    // the folder.
    if (url.scheme() == "about" || url.scheme() == "data") return;
    if (url.isLocalFile()) {
      std::error_code error;
      const auto file = std::filesystem::weakly_canonical(url.toLocalFile().toStdString(), error);
      const auto root = std::filesystem::weakly_canonical(folder_, error);
      if (!error) {
        auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (end == root.end()) return;
      }
    }
    info.block(true);
  }

 private:
  std::filesystem::path folder_;
};

// The radios in document order and the body's inner HTML, as one JSON text.
constexpr char kReadAnswers[] = R"JS(
(function() {
  var radios = [];
  var all = document.getElementsByTagName('*');
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    if (e.tagName.toUpperCase() === 'INPUT' && (e.type || '').toUpperCase() === 'RADIO') {
      radios.push({name: e.name || '', answer: e.checked ? (e.value || '') : '.'});
    }
  }
  return JSON.stringify({html: document.body ? document.body.innerHTML : '',
                         url: document.location.href, radios: radios});
})()
)JS";

}  // namespace

AnswerPage::AnswerPage(std::filesystem::path folder, QWidget* parent) : QWidget(parent) {
  profile_ = new QWebEngineProfile(this);  // off the record: nothing stored
  profile_->setUrlRequestInterceptor(new TempFolderOnly(std::move(folder), profile_));
  view_ = new QWebEngineView(this);
  // The view is the page's parent, so deleting the view in the destructor takes the page with it.
  view_->setPage(new QWebEnginePage(profile_, view_));
  // The only change to the default behaviour: no context menu.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setUrl(QUrl("about:blank"));
}

AnswerPage::~AnswerPage() {
  // The page must go before its profile.
  delete view_;
}

void AnswerPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout holds the view, so it has to follow the widget's size by hand.
  view_->setGeometry(rect());
}

void AnswerPage::Open(const std::filesystem::path& file) {
  view_->setUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void AnswerPage::Clear() { view_->setUrl(QUrl("about:blank")); }

void AnswerPage::Submit(std::function<void(const PageSubmission&)> done) {
  view_->page()->runJavaScript(kReadAnswers, [done = std::move(done)](const QVariant& result) {
    // A result that is not valid JSON gives an empty object: the fields stay empty and done is
    // still called.
    const QJsonObject object = QJsonDocument::fromJson(result.toString().toUtf8()).object();
    PageSubmission submission;
    QString url = object.value("url").toString();
    url.replace('/', '\\');
    submission.page_name = url.section('\\', -1).toStdString();
    submission.inner_html = object.value("html").toString().toStdString();
    // An unchecked radio arrives with the answer ".", so a group of four radios gives four entries
    // under one name.
    for (const QJsonValue& radio : object.value("radios").toArray()) {
      submission.radios.push_back({radio.toObject().value("name").toString().toStdString(),
                                   radio.toObject().value("answer").toString().toStdString()});
    }
    done(submission);
  });
}

}  // namespace lumora::booth::ui
