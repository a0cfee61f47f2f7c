.pragma library
// Interim texts; the full statements replace them.
var privacyZh = "本應用程式只在裝置上保存你最後查看的生肖。"
var privacyEn = "The app keeps only the last zodiac sign you viewed, on your device."
var termsZh = "生肖運程僅供娛樂。"
var termsEn = "The zodiac reading is for entertainment only."
