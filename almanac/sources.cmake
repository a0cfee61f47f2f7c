list(APPEND PARVELLAN_SOURCES
  almanac/BirthYear.h almanac/BirthYear.cpp
  almanac/LunarNewYear.h almanac/LunarNewYear.cpp
  almanac/ReadingPanel.h almanac/ReadingPanel.cpp
  almanac/ZodiacTable.h almanac/ZodiacTable.cpp
)
