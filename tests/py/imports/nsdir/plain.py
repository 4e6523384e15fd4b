plain_value = "from a package without __init__"
