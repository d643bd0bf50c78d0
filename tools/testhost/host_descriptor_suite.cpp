// The descriptor suites: reading the descriptor the host plays, writing
// the one a module records, and the host's side of both (replay, the
// recording and its file).
#include "host_session.h"

#include <fstream>

#include "host_errors.h"
#include "session_log_text.h"

namespace testhost {

// Moves descriptors between host and module as lists of typed items. SetReplay encodes items into
// a handle the module can open; OpenRead decodes such a handle into a token, GetKey steps through
// it, and the typed getters read the item GetKey stopped at. OpenWrite, the Put calls and
// CloseWrite go the other way and end in a new handle, which RecordedItems and SaveRecording
// decode again. The static callbacks reach the session through active_, and those that take a
// token look it up in readTokens_ or writeTokens_ before reading through it.
void HostSession::SetReplay(const DescriptorItems& items) {
  if (descriptors_.descriptor) DisposeHandle(descriptors_.descriptor);
  std::vector<uint8_t> encoded = EncodeDescriptor(items);
  descriptors_.descriptor = NewHandleWith(encoded.data(), encoded.size());
  log_ << "replay keys=" << items.size() << " playInfo=" << descriptors_.playInfo << std::endl;
}

// Handles are compared by value, so the module has to leave the handle from CloseWrite in
// descriptors_.descriptor for this to find it. The result is also false when the bytes do not
// decode.
bool HostSession::RecordedItems(DescriptorItems* items) const {
  // Only what closing a write descriptor produced is a recording; a played
  // descriptor the module left in place is not.
  if (!descriptors_.descriptor || descriptors_.descriptor != recording_) return false;
  std::vector<uint8_t> bytes = HandleBytes(descriptors_.descriptor);
  return DecodeDescriptor(bytes.data(), bytes.size(), items);
}

// A missing or undecodable recording is logged and counts as success without touching the path, so
// an older file there stays as it was.
bool HostSession::SaveRecording(const std::string& path, std::string* error) const {
  DescriptorItems items;
  if (!RecordedItems(&items)) {
    log_ << "record keys=0 (nothing recorded)" << std::endl;
    return true;
  }
  std::ofstream out(path, std::ios::binary);
  out << DescriptorToText(items);
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  log_ << "record keys=" << items.size() << " recordInfo=" << descriptors_.recordInfo
       << " file=" << Quoted(path.c_str(), path.size()) << std::endl;
  return true;
}

host::ReadDescriptorToken HOST_API HostSession::OpenRead(host::Handle descriptor,
                                                         const host::FourCharCode* requiredKeys) {
  HostSession& session = *active_;
  if (!descriptor) {
    session.log_ << "openReadDescriptor descriptor=null token=null" << std::endl;
    return nullptr;
  }
  std::vector<uint8_t> bytes = session.HandleBytes(descriptor);
  auto* token = new ReadToken;
  if (!DecodeDescriptor(bytes.data(), bytes.size(), &token->items)) {
    delete token;
    session.log_ << "openReadDescriptor descriptor=unreadable token=null" << std::endl;
    return nullptr;
  }
  // Registered only once decoding has worked, so the token deleted above was never in the set the
  // destructor walks.
  session.readTokens_.insert(token);
  session.log_ << "openReadDescriptor keys=" << token->items.size() << std::endl;
  return token;
}

host::Result HOST_API HostSession::CloseRead(host::ReadDescriptorToken token) {
  HostSession& session = *active_;
  auto* read = static_cast<ReadToken*>(token);
  // Erasing first proves that the token is open without reading through it; closing it a second
  // time gets kHostBadRequest.
  if (!session.readTokens_.erase(read)) return kHostBadRequest;
  session.log_ << "closeReadDescriptor read=" << read->next << " of " << read->items.size()
               << " result=" << session.options_.readCloseResult << std::endl;
  // The token goes whatever readCloseResult says, so a module that is told of an error must not
  // close it again.
  delete read;
  return session.options_.readCloseResult;
}

uint8_t HOST_API HostSession::GetKey(host::ReadDescriptorToken token, host::FourCharCode* key,
                                     host::FourCharCode* type, int32_t* flags) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || read->next >= read->items.size()) return 0;
  // The items stay unchanged after OpenRead, so this pointer holds until CloseRead. With three
  // items, next runs through 0, 1 and 2; the fourth call returns 0 and leaves current on the last
  // item.
  read->current = &read->items[read->next++];
  if (key) *key = read->current->key;
  if (type) *type = read->current->type;
  if (flags) *flags = 0;
  return 1;
}

// Reads the item of the latest GetKey call without moving on, so it can be repeated. No current
// item, a closed token and a null value get the same answer as another type.
host::Result HOST_API HostSession::GetInteger(host::ReadDescriptorToken token, int32_t* value) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !value ||
      read->current->type != host::kTypeInteger) {
    return kHostWrongType;
  }
  *value = read->current->Integer();
  return host::kResultOk;
}

// An empty value is refused too, since its first byte is the answer. That byte is passed on as
// stored, not reduced to 0 or 1.
host::Result HOST_API HostSession::GetBoolean(host::ReadDescriptorToken token, uint8_t* value) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !value ||
      read->current->type != host::kTypeBoolean || read->current->value.empty()) {
    return kHostWrongType;
  }
  *value = read->current->value[0];
  return host::kResultOk;
}

// The text is copied into a new handle that the caller has to dispose; until then PrintSummary
// counts it as live.
host::Result HOST_API HostSession::GetText(host::ReadDescriptorToken token, host::Handle* text) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !text ||
      read->current->type != host::kTypeText) {
    return kHostWrongType;
  }
  *text = active_->NewHandleWith(read->current->value.data(), read->current->value.size());
  return *text ? host::kResultOk : kHostNoMemory;
}

host::WriteDescriptorToken HOST_API HostSession::OpenWrite() {
  auto* token = new WriteToken;
  active_->writeTokens_.insert(token);
  active_->log_ << "openWriteDescriptor" << std::endl;
  return token;
}

host::Result HOST_API HostSession::CloseWrite(host::WriteDescriptorToken token,
                                              host::Handle* newDescriptor) {
  HostSession& session = *active_;
  auto* write = static_cast<WriteToken*>(token);
  if (!session.writeTokens_.erase(write)) return kHostBadRequest;
  std::vector<uint8_t> encoded = EncodeDescriptor(write->items);
  host::Handle descriptor = session.NewHandleWith(encoded.data(), encoded.size());
  // Remembering the handle is what lets RecordedItems tell a recording from a replayed descriptor.
  // Without a place to return it, the handle is disposed at once, or nobody would own it.
  if (newDescriptor) {
    *newDescriptor = descriptor;
    session.recording_ = descriptor;
  } else {
    session.DisposeHandle(descriptor);
  }
  session.log_ << "closeWriteDescriptor keys=" << write->items.size() << std::endl;
  delete write;
  // When memory runs out, the token is gone all the same, and a caller that gave newDescriptor
  // finds null there.
  return descriptor ? host::kResultOk : kHostNoMemory;
}

// Items keep the order of the Put calls, and a repeated key is appended again, not replaced.
host::Result HOST_API HostSession::PutInteger(host::WriteDescriptorToken token,
                                              host::FourCharCode key, int32_t value) {
  auto* write = static_cast<WriteToken*>(token);
  if (!active_->writeTokens_.count(write)) return kHostBadRequest;
  write->items.push_back(DescriptorItem::MakeInteger(key, value));
  return host::kResultOk;
}

host::Result HOST_API HostSession::PutBoolean(host::WriteDescriptorToken token,
                                              host::FourCharCode key, uint8_t value) {
  auto* write = static_cast<WriteToken*>(token);
  if (!active_->writeTokens_.count(write)) return kHostBadRequest;
  write->items.push_back(DescriptorItem::MakeBoolean(key, value));
  return host::kResultOk;
}

host::Result HOST_API HostSession::PutText(host::WriteDescriptorToken token,
                                           host::FourCharCode key, host::Handle text) {
  auto* write = static_cast<WriteToken*>(token);
  // The handle is looked up here because HandleBytes would turn an unknown one into empty text
  // without an error.
  if (!active_->writeTokens_.count(write) || !text || !active_->liveHandles_.count(text)) {
    return kHostBadRequest;
  }
  // HandleBytes copies the text, so the handle stays with the module, which may change or dispose
  // it afterwards.
  write->items.push_back(DescriptorItem::MakeText(key, active_->HandleBytes(text)));
  return host::kResultOk;
}

}  // namespace testhost
