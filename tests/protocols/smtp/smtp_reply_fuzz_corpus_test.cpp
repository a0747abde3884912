// Replays the saved fuzz corpus of the SMTP reply parser (fuzz/smtp_reply).
#include "../../../fuzz/corpus_replay.h"
#include "../../../fuzz/smtp_reply_checks.h"

namespace corvane::protocols::smtp {
namespace {

TEST(FuzzCorpus, EveryReplyStreamParses) {
  corvane::fuzz::ReplayCorpus("smtp_reply", corvane::fuzz::CheckSMTPReply);
}

}  // namespace
}  // namespace corvane::protocols::smtp
