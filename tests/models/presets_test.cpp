/*
 * Pins the provider and template tables together with the lookups over them. DetectProvider turns
 * an address into a preset and the hosts to use, and the preset it returns is compared with what
 * PresetByID gives for the same id. The aliases are checked against the domains of the presets
 * they point to, and golden JSON fixes two whole presets. The template test looks at the list
 * BuiltInTemplates returns, at its time stamps and at one rendered result.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/json.h"
#include "models/presets.h"
#include "models/templates.h"

namespace corvane::models {
namespace {

TEST(ProviderPresets, DetectProvider) {
  struct Row {
    const char* address;
    const char* preset;
    const char* imap;
    const char* smtp;
  } rows[] = {
      {"  Li.Lei@QQ.COM \t", "qq", "imap.qq.com", "smtp.qq.com"},
      {"\u3000bob@Foxmail.com\u3000", "qq", "imap.qq.com", "smtp.qq.com"},
      {"no-at-sign", "custom", "", ""},
      {"ends-with-at@", "custom", "", ""},
      {"  ", "custom", "", ""},
      {"a@188.com", "netease-163", "imap.188.com", "smtp.188.com"},
      {"a@vip.163.com", "netease-163", "imap.vip.163.com", "smtp.vip.163.com"},
      {"a@163.com", "netease-163", "imap.163.com", "smtp.163.com"},
      {"a@yeah.net", "netease-126", "imap.yeah.net", "smtp.yeah.net"},
      {"a@vip.126.com", "netease-126", "imap.vip.126.com", "smtp.vip.126.com"},
      {"a@aliyun.com", "aliyun-enterprise", "imap.aliyun.com", "smtp.aliyun.com"},
      {"a@alibaba-inc.com", "aliyun-enterprise", "imap.qiye.aliyun.com", "smtp.qiye.aliyun.com"},
      {"a@zoho.com.cn", "zoho", "imap.zoho.com.cn", "smtp.zoho.com.cn"},
      {"a@zohomail.com", "zoho", "imap.zoho.com", "smtp.zoho.com"},
      {"a@larksuite.com", "feishu", "imap.larksuite.com", "smtp.larksuite.com"},
      {"a@exmail.qq.com", "tencent-exmail", "imap.exmail.qq.com", "smtp.exmail.qq.com"},
      {"a@me.com", "icloud", "imap.mail.me.com", "smtp.mail.me.com"},
      {"a@gmail.com", "gmail", "imap.gmail.com", "smtp.gmail.com"},
      {"a@msn.com", "outlook", "outlook.office365.com", "smtp.office365.com"},
      {"a@fastmail.fm", "fastmail", "imap.fastmail.com", "smtp.fastmail.com"},
      {"a@mail.gmail.com", "custom", "imap.mail.gmail.com", "smtp.mail.gmail.com"},
      {"a@example.org", "custom", "imap.example.org", "smtp.example.org"},
      {"a@b@gmail.com", "gmail", "imap.gmail.com", "smtp.gmail.com"},
      {"a@gmail.com@evil.example", "custom", "imap.evil.example", "smtp.evil.example"},
      {"@sina.cn", "sina", "imap.sina.com", "smtp.sina.com"},
  };
  for (const auto& r : rows) {
    DetectedProvider d = DetectProvider(r.address);
    EXPECT_EQ(d.Preset.ID, r.preset) << r.address;
    EXPECT_EQ(d.IMAPHost, r.imap) << r.address;
    EXPECT_EQ(d.SMTPHost, r.smtp) << r.address;
    EXPECT_EQ(d.Preset, PresetByID(r.preset)) << r.address;  // always the whole record
  }
  // An alias keeps its preset's own hosts in the record.
  EXPECT_EQ(DetectProvider("x@188.com").Preset.IMAPHost, "imap.163.com");
}

TEST(ProviderPresets, TableAndLookup) {
  const auto& presets = ProviderPresets();
  std::vector<std::string> ids;
  // These conditions hold for custom as well, so a new preset needs the same IMAP port and
  // security, a guide title and at least one step.
  for (const auto& p : presets) {
    ids.push_back(p.ID);
    EXPECT_EQ(p.IMAPPort, 993) << p.ID;
    EXPECT_EQ(p.IMAPSecurity, "implicitTLS") << p.ID;
    EXPECT_FALSE(p.AuthGuideTitle.empty()) << p.ID;
    EXPECT_FALSE(p.AuthGuideSteps.empty()) << p.ID;
  }
  // The order of the table is part of the check, with custom at the end. An added preset has to be
  // entered here at its place.
  EXPECT_EQ(ids, (std::vector<std::string>{"qq", "netease-163", "netease-126", "tencent-exmail", "aliyun-enterprise",
                                           "feishu", "icloud", "gmail", "outlook", "sina", "sohu", "fastmail", "zoho",
                                           "custom"}));
  // An alias changes the hosts for one domain of a preset, and that domain must also be in the
  // preset's own list. A mistyped PresetID is caught too: the lookup falls back to custom, whose
  // domain list is empty.
  for (const auto& alias : ProviderAliases()) {
    EXPECT_TRUE(detail::containsStr(PresetByID(alias.PresetID).Domains, std::string(alias.Domain))) << alias.Domain;
  }
  EXPECT_EQ(PresetByID("gmail").SMTPPort, 465);
  EXPECT_EQ(PresetByID("no-such-provider").ID, "custom");
  EXPECT_EQ(PresetByID("").ID, "custom");
  // Ids are compared by exact case, so even a known name in other capitals gets the fallback.
  EXPECT_EQ(PresetByID("Gmail").ID, "custom");

  EXPECT_TRUE(detail::containsStr({"a", "b"}, "b"));
  EXPECT_FALSE(detail::containsStr({"a", "b"}, "B"));
  // An empty list contains nothing, not even the empty string.
  EXPECT_FALSE(detail::containsStr({}, ""));
}

TEST(ProviderPresets, JsonOfPresets) {
  EXPECT_EQ(ToJson(PresetByID("netease-126")),
            R"({"id":"netease-126","name":"网易 126 / Yeah 邮箱","shortBadge":"126",)"
            R"("domains":["126.com","yeah.net","vip.126.com"],"imapHost":"imap.126.com","imapPort":993,)"
            R"("imapSecurity":"implicitTLS","smtpHost":"smtp.126.com","smtpPort":465,"smtpSecurity":"implicitTLS",)"
            R"("requiresIMAPID":true,"requiresAppPassword":true,"supportsOAuth":false,"defaultColor":"green",)"
            R"("authGuideTitle":"网易 126 / Yeah 邮箱需使用授权密码（已自动兼容 Unsafe Login）",)"
            R"("authGuideSteps":["登录网页版 126 / Yeah 邮箱","进入「设置」→「POP3/SMTP/IMAP」开启 IMAP/SMTP 服务",)"
            R"("点击「新增授权密码」获取客户端专用密码"],)"
            R"("notes":"若为 @yeah.net 账号，将自动切换为 imap.yeah.net / smtp.yeah.net。"})");
  // Shows the absent forms: no domains gives [], empty hosts are written as empty strings, and the
  // empty notes leave out their key, which the preset above has.
  EXPECT_EQ(ToJson(PresetByID("custom")),
            R"({"id":"custom","name":"通用 IMAP / SMTP","shortBadge":"IMAP","domains":[],"imapHost":"",)"
            R"("imapPort":993,"imapSecurity":"implicitTLS","smtpHost":"","smtpPort":465,"smtpSecurity":"implicitTLS",)"
            R"("requiresIMAPID":false,"requiresAppPassword":false,"supportsOAuth":false,"defaultColor":"purple",)"
            R"("authGuideTitle":"支持任意自建邮局、高校邮箱或企业域名邮箱",)"
            R"("authGuideSteps":["输入完整邮箱地址后，Corvane 会自动推测常见服务器地址",)"
            R"("你可在下方展开「服务器配置」按需修改 IMAP/SMTP 地址、端口与加密方式",)"
            R"("若遇到国内邮局提示客户端不安全，可勾选「发送 IMAP ID 声明」"]})");
  EXPECT_EQ(PresetByID("zoho").AuthGuideTitle, "Zoho Mail（中国区请使用 imap.zoho.com.cn）");
  EXPECT_EQ(PresetByID("gmail").AuthGuideSteps.back(), "访问 https://myaccount.google.com/apppasswords 创建 16 位应用密码");
}

TEST(BuiltInTemplates, FreshCopiesStampedWithTheCallTime) {
  // The two clock readings enclose the call, so the stamp can be checked without knowing its exact
  // value.
  Time before = Time::Now();
  std::vector<MailTemplate> a = BuiltInTemplates();
  Time after = Time::Now();
  ASSERT_EQ(a.size(), 6u);
  for (size_t i = 0; i < a.size(); ++i) {
    // The running number is appended to a fixed prefix, giving a last digit of 1 to 6. With ten or
    // more templates this would make the id one character too long.
    EXPECT_EQ(a[i].ID, "10000000-0000-0000-0000-00000000000" + std::to_string(i + 1));
    EXPECT_TRUE(a[i].IsBuiltIn);
    // Both stamps of all templates equal the first one, so the clock has to be read once per call
    // and not once per template.
    EXPECT_EQ(a[i].CreatedAt, a[0].CreatedAt);
    EXPECT_EQ(a[i].UpdatedAt, a[0].CreatedAt);
  }
  EXPECT_FALSE(a[0].CreatedAt.Before(before));
  EXPECT_FALSE(a[0].CreatedAt.After(after));
  EXPECT_EQ(a[5].Subject, "Quick Follow-Up: {{项目名}}");
  EXPECT_EQ(a[3].Name, "请假 / 调休申请");
  EXPECT_TRUE(a[0].Body.starts_with("各位好：\n\n以下为 {{日期}} 本周工作总结"));
  EXPECT_TRUE(a[5].Body.ends_with("Best regards,\n{{发件人}}"));

  // Copied before the overwrite, since the original is needed afterwards. Changing and clearing
  // the first list must not affect what the next call returns.
  const std::string subject = a[0].Subject;
  a[0].Subject = "changed";
  a.clear();
  std::vector<MailTemplate> b = BuiltInTemplates();
  EXPECT_EQ(b[0].Subject, subject);

  // The placeholders are the ones Render fills; {{项目名}} is left for the user.
  RenderedTemplate r = b[2].Render("李雷", "王总", {});
  // The extra values are empty, so nothing fills the project placeholder and it stays in the text.
  // The sender is the first argument and the recipient the second, as the greeting and the
  // signature below show.
  EXPECT_EQ(r.Subject, "关于 {{项目名}} 合作方案沟通与后续安排");
  EXPECT_TRUE(r.Body.starts_with("王总 您好："));
  EXPECT_TRUE(r.Body.ends_with("祝商祺\n李雷"));
}

}  // namespace
}  // namespace corvane::models
