print("pkg/__init__ runs")
pkg_value = "from package init"
