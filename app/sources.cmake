# The shipped configuration; a file of the same form in the user's config folder overrides it.
list(APPEND PARVELLAN_RESOURCES app/parvellan.json)
