/*
 * Holds the table of known mail providers and works out server settings from an email address. The
 * preset table and the alias table are each built once, on first use, and then shared read-only by
 * the lookups. Detection takes the domain after the last "@", tries the aliases first, then the
 * domain lists of the presets, and finally guesses host names for an unknown domain. Lookup by ID
 * and detection both fall back to the "custom" preset, which has to stay last in the table.
 */
#include "models/presets.h"

#include <algorithm>

#include "common/utf8.h"

namespace corvane::models {
namespace {

// The three adjacent bools are positional, so swapping two still compiles: they are IMAP ID, app
// password, OAuth, in that order. Gmail's "false, true, true" therefore means no IMAP ID, app
// password required, OAuth supported.
ProviderPreset Preset(std::string id, std::string name, std::string badge, std::vector<std::string> domains,
                      std::string imap_host, std::string smtp_host, int smtp_port, SecurityMode smtp_security,
                      bool requires_imap_id, bool requires_app_password, bool supports_oauth, AccountColor color,
                      std::string guide_title, std::vector<std::string> guide_steps, std::string notes = {}) {
  ProviderPreset p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.ShortBadge = std::move(badge);
  p.Domains = std::move(domains);
  p.IMAPHost = std::move(imap_host);
  // The IMAP port and security are the same for every preset, so only the SMTP side is a
  // parameter. A provider needing another IMAP port would need a new parameter here.
  p.IMAPPort = 993;
  p.IMAPSecurity = security_mode::kImplicitTLS;
  p.SMTPHost = std::move(smtp_host);
  p.SMTPPort = smtp_port;
  p.SMTPSecurity = std::move(smtp_security);
  p.RequiresIMAPID = requires_imap_id;
  p.RequiresAppPassword = requires_app_password;
  p.SupportsOAuth = supports_oauth;
  p.DefaultColor = std::move(color);
  p.AuthGuideTitle = std::move(guide_title);
  p.AuthGuideSteps = std::move(guide_steps);
  p.Notes = std::move(notes);
  return p;
}

// Builds the table in the order callers see it. Domains must be lowercase, because detection
// lowercases the address and then compares exactly. SMTP port and mode go together: 465 with
// implicit TLS, 587 with STARTTLS.
std::vector<ProviderPreset> BuildPresets() {
  using namespace security_mode;
  using namespace account_color;
  std::vector<ProviderPreset> t;
  t.push_back(Preset("qq", "QQ 邮箱", "QQ", {"qq.com", "vip.qq.com", "foxmail.com"}, "imap.qq.com", "smtp.qq.com",
                     465, kImplicitTLS, false, true, false, kBlue, "QQ 邮箱需要使用 16 位授权码登录（非 QQ 密码）",
                     {"登录网页版 QQ 邮箱（mail.qq.com）", "点击顶部「设置」→「账号」或「常规设置」→「第三方服务」",
                      "开启「IMAP/SMTP 服务」并按提示发送验证短信", "复制生成的 16 位授权码粘贴到下方密码框"},
                     "若收件箱只显示近 30 天邮件，可在网页版 QQ 邮箱设置中将「收取选项」改为「全部」。"));
  // In detection these hosts serve 163.com only; vip.163.com and 188.com are listed here too, but
  // their aliases supply other hosts. The first bool turns on the IMAP ID requirement, which only
  // the two netease presets set.
  t.push_back(Preset("netease-163", "网易 163 邮箱", "163", {"163.com", "vip.163.com", "188.com"}, "imap.163.com",
                     "smtp.163.com", 465, kImplicitTLS, true, true, false, kRed,
                     "网易 163 邮箱需使用授权密码，Corvane 已内置 RFC 2971 IMAP ID 兼容",
                     {"登录网页版网易 163 邮箱（mail.163.com）", "点击「设置」→「POP3/SMTP/IMAP」", "开启「IMAP/SMTP 服务」",
                      "在「授权密码管理」中点击「新增授权密码」并复制粘贴"},
                     "Corvane 会自动发送 RFC 2971 客户端身份声明，彻底解决网易邮箱报 Unsafe Login 的问题。"));
  t.push_back(Preset("netease-126", "网易 126 / Yeah 邮箱", "126", {"126.com", "yeah.net", "vip.126.com"},
                     "imap.126.com", "smtp.126.com", 465, kImplicitTLS, true, true, false, kGreen,
                     "网易 126 / Yeah 邮箱需使用授权密码（已自动兼容 Unsafe Login）",
                     {"登录网页版 126 / Yeah 邮箱", "进入「设置」→「POP3/SMTP/IMAP」开启 IMAP/SMTP 服务",
                      "点击「新增授权密码」获取客户端专用密码"},
                     "若为 @yeah.net 账号，将自动切换为 imap.yeah.net / smtp.yeah.net。"));
  // Only exmail.qq.com itself is detected. A company's own domain hosted here matches nothing and
  // gets the "custom" preset with guessed hosts, so the user has to pick this entry.
  t.push_back(Preset("tencent-exmail", "腾讯企业邮", "企邮", {"exmail.qq.com"}, "imap.exmail.qq.com",
                     "smtp.exmail.qq.com", 465, kImplicitTLS, false, true, false, kIndigo,
                     "腾讯企业邮（支持自定义企业域名）",
                     {"登录网页版腾讯企业邮或企业微信邮箱", "进入「设置」→「客户端设置」或「账号安全」",
                      "如开启了微信绑定安全登录，请生成「客户端专用密码」"}));
  t.push_back(Preset("aliyun-enterprise", "阿里企业邮 / 阿里云邮箱", "阿里", {"aliyun.com", "alibaba-inc.com"},
                     "imap.qiye.aliyun.com", "smtp.qiye.aliyun.com", 465, kImplicitTLS, false, false, false, kOrange,
                     "阿里企业邮 / 个人阿里云邮箱",
                     {"个人 @aliyun.com 邮箱自动使用 imap.aliyun.com",
                      "企业域名邮箱使用 imap.qiye.aliyun.com / smtp.qiye.aliyun.com",
                      "若企业开启了三方客户端安全密码，请在网页端「账户安全」中生成专用密码"}));
  t.push_back(Preset("feishu", "飞书邮箱 / Lark", "飞书", {"feishu.cn", "larksuite.com"}, "imap.feishu.cn",
                     "smtp.feishu.cn", 465, kImplicitTLS, false, true, false, kTeal, "飞书邮箱需使用第三方客户端专用密码",
                     {"打开飞书邮箱 → 右上角「设置」→「第三方邮箱客户端登录」", "开启 IMAP/SMTP 访问并点击「获取密码」",
                      "海外版 Lark 请在高级设置中改为 imap.larksuite.com / smtp.larksuite.com"}));
  t.push_back(Preset("icloud", "iCloud Mail", "iCloud", {"icloud.com", "me.com", "mac.com"}, "imap.mail.me.com",
                     "smtp.mail.me.com", 587, kStartTLS, false, true, false, kTeal, "iCloud 邮箱需要使用 Apple App 专用密码",
                     {"访问 appleid.apple.com 登录你的 Apple 账户", "进入「登录和安全性」→「App 专用密码」",
                      "点击「生成 App 专用密码」，名称填 Corvane 并复制密码"}));
  t.push_back(Preset("gmail", "Gmail", "Gmail", {"gmail.com", "googlemail.com"}, "imap.gmail.com", "smtp.gmail.com",
                     465, kImplicitTLS, false, true, true, kRed,
                     "Gmail（已内置 OAuth 2.0 浏览器登录，也支持应用专用密码）",
                     {"推荐直接选择「OAuth 2.0 浏览器授权」一键安全登录",
                      "也可使用应用专用密码：登录 Google 账号并确保开启两步验证",
                      "访问 https://myaccount.google.com/apppasswords 创建 16 位应用密码"}));
  t.push_back(Preset("outlook", "Outlook / Hotmail", "Outlook", {"outlook.com", "hotmail.com", "live.com", "msn.com"},
                     "outlook.office365.com", "smtp.office365.com", 587, kStartTLS, false, true, true, kBlue,
                     "Outlook / Microsoft 365（已原生支持 OAuth 2.0 浏览器登录）",
                     {"推荐直接使用「OAuth 2.0 浏览器授权」（微软个人账号已全面强制 OAuth 2.0）",
                      "支持内置 Client ID 一键授权并自动刷新令牌"},
                     "Corvane 已内置标准 PKCE + XOAUTH2 协议支持，授权后令牌 AES-256 加密保存于本地凭据库。"));
  t.push_back(Preset("sina", "新浪邮箱", "新浪", {"sina.com", "sina.cn", "vip.sina.com"}, "imap.sina.com",
                     "smtp.sina.com", 465, kImplicitTLS, false, true, false, kOrange,
                     "新浪邮箱需在网页端开启 IMAP 并获取授权码",
                     {"登录网页版新浪邮箱 → 「设置」→「客户端 pop/imap/smtp」", "开启 IMAP4 服务并生成客户端授权码"}));
  t.push_back(Preset("sohu", "搜狐邮箱", "搜狐", {"sohu.com"}, "imap.sohu.com", "smtp.sohu.com", 465, kImplicitTLS,
                     false, true, false, kOrange, "搜狐邮箱需开启 IMAP 并使用独立客户端密码",
                     {"登录网页版搜狐邮箱 → 「选项」→「设置」→「POP3/SMTP/IMAP」", "开启 IMAP/SMTP 服务并设置独立密码"}));
  t.push_back(Preset("fastmail", "Fastmail", "FM", {"fastmail.com", "fastmail.fm"}, "imap.fastmail.com",
                     "smtp.fastmail.com", 465, kImplicitTLS, false, true, false, kIndigo, "Fastmail 需创建 App Password",
                     {"打开 Fastmail Settings → Privacy & Security → Integrations",
                      "点击 New App Password，勾选 Mail (IMAP/SMTP) 并复制密码"}));
  t.push_back(Preset("zoho", "Zoho Mail", "Zoho", {"zoho.com", "zohomail.com", "zoho.com.cn"}, "imap.zoho.com",
                     "smtp.zoho.com", 465, kImplicitTLS, false, true, false, kPurple,
                     "Zoho Mail（中国区请使用 imap.zoho.com.cn）",
                     {"在 Zoho Mail 设置中开启 IMAP Access", "如已开启双因素认证，请在 Zoho Accounts 安全设置中生成应用密码"}));
  // Must remain the last entry, since PresetByID returns the back of the table for an unknown ID.
  // Its empty domain list keeps the domain scan from ever matching it, and its blank hosts are
  // filled by the guess in DetectProvider.
  t.push_back(Preset("custom", "通用 IMAP / SMTP", "IMAP", {}, "", "", 465, kImplicitTLS, false, false, false, kPurple,
                     "支持任意自建邮局、高校邮箱或企业域名邮箱",
                     {"输入完整邮箱地址后，Corvane 会自动推测常见服务器地址",
                      "你可在下方展开「服务器配置」按需修改 IMAP/SMTP 地址、端口与加密方式",
                      "若遇到国内邮局提示客户端不安全，可勾选「发送 IMAP ID 声明」"}));
  return t;
}

}  // namespace

// The static is initialised once, even with concurrent first calls, and the reference stays valid
// until program exit.
const std::vector<ProviderPreset>& ProviderPresets() {
  static const std::vector<ProviderPreset> presets = BuildPresets();
  return presets;
}

// Each entry replaces only the two hosts; ports, security modes and guide text still come from the
// named preset. A mistyped preset ID would raise no error but yield the "custom" preset with the
// alias's hosts.
const std::vector<ProviderAlias>& ProviderAliases() {
  static const std::vector<ProviderAlias> aliases = {
      {"188.com", "netease-163", "imap.188.com", "smtp.188.com"},
      {"yeah.net", "netease-126", "imap.yeah.net", "smtp.yeah.net"},
      // Personal Aliyun mail, not the enterprise servers of its preset.
      {"aliyun.com", "aliyun-enterprise", "imap.aliyun.com", "smtp.aliyun.com"},
      {"vip.126.com", "netease-126", "imap.vip.126.com", "smtp.vip.126.com"},
      {"vip.163.com", "netease-163", "imap.vip.163.com", "smtp.vip.163.com"},
      {"zoho.com.cn", "zoho", "imap.zoho.com.cn", "smtp.zoho.com.cn"},
      {"larksuite.com", "feishu", "imap.larksuite.com", "smtp.larksuite.com"},
  };
  return aliases;
}

// Returns a copy, so the caller may alter it without touching the shared table. The match is
// case-sensitive, and an unknown or empty ID gives "custom" instead of an error.
ProviderPreset PresetByID(std::string_view id) {
  const auto& presets = ProviderPresets();
  auto it = std::find_if(presets.begin(), presets.end(), [&](const ProviderPreset& p) { return p.ID == id; });
  return it != presets.end() ? *it : presets.back();
}

DetectedProvider DetectProvider(std::string_view address) {
  std::string addr = ToLower(TrimSpace(address));
  size_t at = addr.rfind('@');
  // Without the npos test, "user" would be taken whole as a domain, because npos + 1 wraps to 0.
  // "user@" stops here as well, and both leave the hosts empty.
  if (at == std::string::npos || at + 1 == addr.size()) return {PresetByID("custom"), "", ""};
  // After the last "@": a subdomain of a listed domain is not that domain.
  std::string domain = addr.substr(at + 1);

  for (const ProviderAlias& alias : ProviderAliases()) {
    if (alias.Domain == domain) {
      return {PresetByID(alias.PresetID), std::string(alias.IMAPHost), std::string(alias.SMTPHost)};
    }
  }
  for (const ProviderPreset& p : ProviderPresets()) {
    if (detail::containsStr(p.Domains, domain)) return {p, p.IMAPHost, p.SMTPHost};
  }
  return {PresetByID("custom"), "imap." + domain, "smtp." + domain};
}

// Compares whole elements, not substrings: "mail.qq.com" does not match a list holding "qq.com".
// An empty list gives false.
bool detail::containsStr(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace corvane::models
