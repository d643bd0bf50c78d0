// The property suite: the document's title, and nothing that can be set.
#include "host_session.h"

#include "host_errors.h"

namespace testhost {
namespace {

// Answers the module's property requests, with the document's title as the one property that can
// be read. GetProperty uses the configured title or else the last part of the image path, which
// FileNamePart cuts after the last slash of either kind, so "pics/a.bmp" gives "a.bmp".
// SetProperty refuses every request.
std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

host::Result HOST_API HostSession::GetProperty(host::FourCharCode suite, host::FourCharCode key,
                                               int32_t index, intptr_t* simpleValue,
                                               host::Handle* complexValue) {
  HostSession& session = *active_;
  // This answer stands for any other suite, key or index and for a missing complexValue.
  // simpleValue is not written in either case.
  host::Result result = kHostNoProperty;
  if (suite == host::kPropertySuiteHost && key == host::kPropertyTitle && index == 0 &&
      complexValue) {
    std::string title = session.options_.title;
    if (title.empty() && !session.options_.imagePath.empty()) {
      title = FileNamePart(session.options_.imagePath);
    }
    *complexValue = session.NewHandleWith(title.data(), title.size());
    // With neither title nor path the handle is empty and still a success. It is the module's to
    // dispose.
    result = *complexValue ? host::kResultOk : kHostNoMemory;
  }
  session.log_ << "getProperty key=" << FourCCText(key) << " index=" << index
               << " result=" << result << std::endl;
  return result;
}

host::Result HOST_API HostSession::SetProperty(host::FourCharCode suite, host::FourCharCode key,
                                               int32_t index, intptr_t simpleValue,
                                               host::Handle complexValue) {
  active_->log_ << "setProperty key=" << FourCCText(key) << " result=" << kHostNoProperty
                << std::endl;
  return kHostNoProperty;
}

}  // namespace testhost
